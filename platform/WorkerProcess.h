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

// The descriptor of a worker's end of its channel to the parent.
inline constexpr int kWorkerChannel = 3;

// How a worker ended.
struct WorkerEnd {
    bool signalled = false;  // ended by signal `code`, else exited with status `code`
    int code = 0;
};

// A helper program run as a child process, talking to its parent over one
// stream socket: the child's descriptor kWorkerChannel. Its standard input
// and output are the null device, its standard error the parent's.
class WorkerProcess {
public:
    // Starts `program` with `arguments`. Raises std::system_error.
    WorkerProcess(const std::string& program, const std::vector<std::string>& arguments);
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
    int channel_ = -1;
    std::intptr_t process_ = 0;  // a pid, or a process handle
    std::intptr_t owner_ = 0;    // the process that started it
    bool reaped_ = false;
    WorkerEnd end_;
};

// A worker's side of the channel. Receives up to `max` bytes and the
// descriptor sent with them (-1 when none came): the number of bytes, 0 when
// the parent closed the channel, -1 on an error.
std::int64_t ReceiveFromParent(void* into, std::size_t max, int& fd);
// Sends all `size` bytes; false when the parent is gone.
bool SendToParent(const void* bytes, std::size_t size);
// Caps the memory this process may allocate at `bytes` (or the lower hard
// limit it has); false when the system can't.
bool LimitOwnMemory(std::uint64_t bytes);
// Ends this process by a signal `seconds` from now, unless called again
// first; 0 cancels. A worker whose parent is gone ends so, even if it hangs.
void EndAfterSeconds(unsigned seconds);

}  // namespace quillmark
