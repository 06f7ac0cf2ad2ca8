#include "platform/TruncationGuard.h"

#include <csignal>
#include <cstdint>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace quillmark {

namespace {

// The range guarded on this thread. Only this thread's own faults reach
// its handler, and the handler touches nothing else.
struct GuardedRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    volatile std::sig_atomic_t truncated = 0;
};
thread_local GuardedRange guarded;

std::uintptr_t pageSize = 4096;

void onBusError(int signal, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (at >= guarded.begin && at < guarded.end) {
        void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
        if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            guarded.truncated = 1;
            return;
        }
    }
    // Not ours: the fault repeats with the default action, which ends the process.
    ::signal(signal, SIG_DFL);
}

}  // namespace

void TruncationGuard::install() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, nullptr);
    });
}

TruncationGuard::TruncationGuard(const void* begin, std::size_t length) noexcept {
    guarded.begin = reinterpret_cast<std::uintptr_t>(begin);
    guarded.end = guarded.begin + length;
    guarded.truncated = 0;
}

TruncationGuard::~TruncationGuard() { guarded.begin = guarded.end = 0; }

bool TruncationGuard::truncated() const noexcept { return guarded.truncated != 0; }

}  // namespace quillmark
