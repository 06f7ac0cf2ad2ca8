#include "platform/SignalCleanup.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

namespace quillmark {

namespace {

// A handful of saves run at once at most; their paths are copied in whole
// before a place is marked taken, so the handler reads only finished ones.
constexpr int kPlaces = 16;
constexpr std::size_t kPathRoom = 4096;
char paths[kPlaces][kPathRoom];
std::atomic<bool> taken[kPlaces];

void onEndingSignal(int signal) {
    for (int i = 0; i < kPlaces; ++i)
        if (taken[i].load(std::memory_order_acquire)) ::unlink(paths[i]);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void InstallSignalCleanup() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction action {};
            action.sa_handler = onEndingSignal;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

int RemoveOnSignal(const std::string& path) {
    if (path.size() >= kPathRoom) return -1;
    static std::mutex claiming;
    const std::lock_guard<std::mutex> lock(claiming);
    for (int i = 0; i < kPlaces; ++i) {
        if (taken[i].load(std::memory_order_relaxed)) continue;
        std::memcpy(paths[i], path.c_str(), path.size() + 1);
        taken[i].store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void ForgetOnSignal(int handle) {
    if (handle >= 0 && handle < kPlaces) taken[handle].store(false, std::memory_order_release);
}

}  // namespace quillmark
