#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmark {

// Whether this system runs workers as child processes (the program then
// keeps what a worker does away from its own memory); where it doesn't, the
// callers do the work in-process.
extern const bool kWorkerProcesses;

// How a worker ended.
struct WorkerEnd {
    bool crashed = false;  // by a signal or an exception rather than its own exit
    std::string how;       // "signal 11", "exception 0xc0000005", "status 3"
};

// A helper program run as a child process, talking to its parent over a
// channel of its own (a stream socket, or a pair of pipes), named by the
// argument "--channel=..." the worker hands to UseParentChannel. Its
// standard input and output are the null device, its standard error the
// parent's. Where the system has them, the worker is in a job that holds it
// to `maxMemory` bytes (0: no limit) and ends it with its parent.
class WorkerProcess {
public:
    // Starts `program` with `arguments` and the channel's. Raises std::system_error.
    WorkerProcess(const std::string& program, const std::vector<std::string>& arguments, std::uint64_t maxMemory = 0);
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Sends `size` bytes, passing descriptor `fd` along with them; false
    // when the worker is gone.
    bool send(const void* bytes, std::size_t size, int fd);
    // Waits at most `timeoutMs` (negative: for ever) for the worker's
    // answer: the bytes read, 0 when the worker closed its end, kTimedOut
    // when the time passed first, kChannelFailed when the channel failed.
    static constexpr std::int64_t kTimedOut = -1;
    static constexpr std::int64_t kChannelFailed = -2;
    std::int64_t receive(void* into, std::size_t max, int timeoutMs);
    // Kills the worker unless it ended already, and says how it ended (an
    // exit status of -1: it was reaped elsewhere).
    WorkerEnd end();
    // Whether the worker still waits for a message: it has said nothing
    // since its last answer, nor closed its end.
    bool waiting() const;
    // False in a copy of the program made by fork, which must not use the
    // worker: it is its parent's.
    bool ownedHere() const;

private:
    int channel_ = -1;            // the socket
    std::intptr_t process_ = 0;   // a pid, or a process handle
    std::intptr_t owner_ = 0;     // the process that started it
    std::intptr_t toWorker_ = 0;  // pipe and job handles, where the channel is a pair of pipes
    std::intptr_t fromWorker_ = 0;
    std::intptr_t job_ = 0;
    bool reaped_ = false;
    WorkerEnd end_;
};

// A worker's side of the channel: the value of its "--channel=" argument;
// false when it names none.
bool UseParentChannel(const std::string& value);
// Receives up to `max` bytes and the descriptor sent with them (-1 when none
// came): the number of bytes, 0 when the parent closed the channel, -1 on an
// error.
std::int64_t ReceiveFromParent(void* into, std::size_t max, int& fd);
// Sends all `size` bytes; false when the parent is gone.
bool SendToParent(const void* bytes, std::size_t size);
// Caps the memory this process may allocate at `bytes` (or the lower hard
// limit it has); false when the system can't. Under AddressSanitizer, which
// reserves terabytes of address space, nothing is capped.
bool LimitOwnMemory(std::uint64_t bytes);
// Keeps what this process frees for its next allocations rather than handing
// it back to the system, to be faulted in again.
void KeepFreedMemory();
// Ends this process by a signal `seconds` from now, unless called again
// first; 0 cancels. A worker whose parent is gone ends so, even if it hangs.
void EndAfterSeconds(unsigned seconds);

}  // namespace quillmark
