/*
 * Starts a worker program and exchanges bytes with it over a socket pair, with code for both
 * sides. In the parent, WorkerProcess spawns the worker, sends it data and optionally a
 * descriptor, waits for answers with a timeout, and finally kills and reaps it. In the worker,
 * UseParentChannel must accept the channel argument before ReceiveFromParent or SendToParent can
 * work. The channel is a plain byte stream, so message boundaries are up to the callers.
 */
#include "platform/WorkerProcess.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

extern char** environ;

namespace quillmark {

const bool kWorkerProcesses = true;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace

namespace {

// The descriptor of a worker's end of its channel to the parent.
constexpr int kWorkerChannel = 3;
// Stays -1, on which socket calls fail, until UseParentChannel sets it.
int parentChannel = -1;

[[noreturn]] void fail(int error, const char* what) { throw std::system_error(error, std::generic_category(), what); }

// Closes a descriptor when it leaves scope.
struct Closing {
    int fd;
    ~Closing() {
        if (fd >= 0) ::close(fd);
    }
};

// Room for the one descriptor a message may carry.
union DescriptorRoom {
    char bytes[CMSG_SPACE(sizeof(int))];
    // Gives the bytes the alignment that a cmsghdr placed in them needs.
    cmsghdr align;
};

}  // namespace

// The worker holds its memory limit itself (LimitOwnMemory).
WorkerProcess::WorkerProcess(const std::string& program, const std::vector<std::string>& arguments, std::uint64_t) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) fail(errno, "socketpair");
    // From here on a throw closes both ends; the parent's is handed over to channel_ once the
    // spawn has succeeded.
    Closing parentEnd{ends[0]};
    Closing childEnd{ends[1]};
    // The child's end must not be one of the descriptors the child is given
    // (dup2 onto the same number would also leave close-on-exec set).
    if (childEnd.fd <= kWorkerChannel) {
        // If the pair came out as 0 and 3, for example, the child's end moves from 3 to 4 or
        // higher.
        childEnd.fd = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kWorkerChannel + 1);
        ::close(ends[1]);
        if (childEnd.fd < 0) fail(errno, "fcntl");
    }
    posix_spawn_file_actions_t actions;
    if (const int error = posix_spawn_file_actions_init(&actions); error != 0) fail(error, "posix_spawn");
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // File actions run in the order added: the duplicate on 3 exists before everything from 4 up
    // is closed, the original end included. Unlike that original, the duplicate survives exec.
    posix_spawn_file_actions_adddup2(&actions, childEnd.fd, kWorkerChannel);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
    // Whatever else the program holds without close-on-exec stays out of the worker.
    posix_spawn_file_actions_addclosefrom_np(&actions, kWorkerChannel + 1);
#endif
    // The worker starts with the default signal actions and none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags the mask and the default set above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.push_back("--channel=" + std::to_string(kWorkerChannel));
    std::vector<char*> argv;
    // argv points into the strings of words, so words must be complete before the pointers are
    // taken and must outlive the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) fail(error, program.c_str());
    process_ = pid;
    // Remembered so that a forked copy of this object can be told from the real owner.
    owner_ = ::getpid();
    channel_ = parentEnd.fd;
    // channel_ owns the descriptor now, so Closing must not close it as well.
    parentEnd.fd = -1;
}

WorkerProcess::~WorkerProcess() {
    // A copy of the program made by fork leaves its parent's worker alone.
    if (ownedHere()) end();
    if (channel_ >= 0) ::close(channel_);
}

bool WorkerProcess::ownedHere() const { return owner_ == ::getpid(); }

// True while the worker is unreaped and has nothing to read. A closed channel makes poll report an
// event, so a worker that has gone counts as not waiting.
bool WorkerProcess::waiting() const {
    pollfd ready{channel_, POLLIN, 0};
    return !reaped_ && ::poll(&ready, 1, 0) == 0;
}

// The receiver gets a duplicate of fd; the caller's own stays open. With size 0 the loop never
// runs, so fd isn't sent either.
bool WorkerProcess::send(const void* bytes, std::size_t size, int fd) {
    msghdr message{};
    iovec piece{const_cast<void*>(bytes), size};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    DescriptorRoom room{};
    if (fd >= 0) {
        message.msg_control = room.bytes;
        message.msg_controllen = sizeof room.bytes;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    // A stream socket may take part of the data. message points at piece, so moving piece forward
    // makes the next call send the rest.
    while (piece.iov_len > 0) {
        // MSG_NOSIGNAL turns a vanished worker into a false return instead of a SIGPIPE that could
        // end the parent.
        const ssize_t sent = ::sendmsg(channel_, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        // The descriptor went with the first bytes.
        message.msg_control = nullptr;
        message.msg_controllen = 0;
        piece.iov_base = static_cast<char*>(piece.iov_base) + sent;
        piece.iov_len -= static_cast<std::size_t>(sent);
    }
    return true;
}

// A negative timeout waits without limit and zero just looks. The result may be fewer bytes than
// max, and 0 once the worker has closed its end.
std::int64_t WorkerProcess::receive(void* into, std::size_t max, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            // The wait is worked out again after each interruption: 100 ms interrupted after 30
            // leaves about 70, so signals can't stretch the total.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd ready{channel_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, wait);
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) return kChannelFailed;
        if (polled == 0) return kTimedOut;
        const ssize_t got = ::recv(channel_, into, max, 0);
        if (got < 0 && errno == EINTR) continue;
        return got < 0 ? kChannelFailed : got;
    }
}

// Safe to repeat: later calls return the stored result and never signal a process number the
// system may have reused.
WorkerEnd WorkerProcess::end() {
    if (reaped_ || process_ == 0) return end_;
    // An unreaped process keeps its number, so the kill can't hit a stranger. A worker that had
    // already exited keeps its own exit status.
    const auto pid = static_cast<pid_t>(process_);
    ::kill(pid, SIGKILL);
    int status = 0;
    pid_t reaped = 0;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    reaped_ = true;
    // Reaped by someone else (SIGCHLD ignored): how it ended is not known.
    if (reaped < 0) {
        end_ = {false, "status -1"};
        return end_;
    }
    // A worker killed above reads "signal 9"; one that had exited with 3 reads "status 3".
    if (WIFSIGNALED(status)) end_ = {true, "signal " + std::to_string(WTERMSIG(status))};
    if (WIFEXITED(status)) end_ = {false, "status " + std::to_string(WEXITSTATUS(status))};
    return end_;
}

bool UseParentChannel(const std::string& value) {
    if (value != std::to_string(kWorkerChannel)) return false;
    parentChannel = kWorkerChannel;
    return true;
}

// Returns 0 when the parent has closed its end and a negative value on failure. fd is -1 unless a
// descriptor came along, which is then the caller's to close.
std::int64_t ReceiveFromParent(void* into, std::size_t max, int& fd) {
    fd = -1;
    msghdr message{};
    iovec piece{into, max};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    DescriptorRoom room{};
    message.msg_control = room.bytes;
    message.msg_controllen = sizeof room.bytes;
    ssize_t got = 0;
    do {
        got = ::recvmsg(parentChannel, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
            std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    }
    return got;
}

// Repeats until all bytes are taken; on false, part of them may already have been sent.
bool SendToParent(const void* bytes, std::size_t size) {
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t sent = ::send(parentChannel, at, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        at += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool LimitOwnMemory(std::uint64_t bytes) {
    // AddressSanitizer reserves huge shadow mappings, so no limit is set and success is reported.
    if (kUnderAddressSanitizer) return true;
    // The data limit counts the heap and private mappings, not the program's
    // code; a hard limit the user set lower stays.
    rlimit limit{};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0) return false;
    // A soft limit above the hard one would be rejected: asking for 2 GiB under a hard limit of 1
    // GiB sets 1 GiB.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bytes) bytes = limit.rlim_max;
    limit.rlim_cur = bytes;
    return ::setrlimit(RLIMIT_DATA, &limit) == 0;
}

// SIGALRM's default action ends the process. A new call replaces the earlier alarm, and 0 cancels
// it.
void EndAfterSeconds(unsigned seconds) { ::alarm(seconds); }

void KeepFreedMemory() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // Free memory at the top of the heap goes back to the system once it exceeds 256 MiB.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

}  // namespace quillmark
