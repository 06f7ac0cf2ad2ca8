/*
 * Runs a worker program over two anonymous pipes and holds the code for both ends. The parent's
 * constructor starts the worker in a job and puts the worker's pipe handles on its command line;
 * in the worker, UseParentChannel must take them in before ReceiveFromParent or SendToParent can
 * work. Messages to the worker start with a MessageHead giving their size and perhaps a file
 * handle, while answers come back as bare bytes without boundaries. end() stops the worker and
 * records how it ended, and the destructor runs it too.
 */
#include "platform/WorkerProcess.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/win32/Wide.h"

namespace quillmark {

const bool kWorkerProcesses = true;

namespace {

// What goes before each message to a worker: the handle passed with it,
// already duplicated into the worker (kNoHandle for none), and its size.
struct MessageHead {
    std::uint64_t handle;
    std::uint32_t size;
    // Fills the struct to 16 bytes, so that no unset padding goes through the pipe.
    std::uint32_t unused;
};
constexpr std::uint64_t kNoHandle = ~0ULL;

// The worker's ends of its pipes.
HANDLE fromParent = INVALID_HANDLE_VALUE;
HANDLE toParent = INVALID_HANDLE_VALUE;

[[noreturn]] void fail(const char* what) {
    // Takes the code from GetLastError, so it must be called before anything else changes it.
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t AsValue(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// A word of a command line as the C runtime splits it again.
std::wstring Quoted(const std::wstring& word) {
    // Backslashes are counted until the next character shows what they mean: they are literal
    // unless a quote follows. Before a quote they are doubled and one more escapes the quote, so
    // a\"b is written a\\\"b inside the quotes.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

bool WriteAll(HANDLE pipe, const void* bytes, std::size_t size) {
    const char* at = static_cast<const char*>(bytes);
    // WriteFile may take part of the bytes, so the loop goes on from where it stopped, at most 1
    // MiB a call. A size of 0 succeeds without writing.
    while (size > 0) {
        DWORD wrote = 0;
        if (::WriteFile(pipe, at, static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20)), &wrote, nullptr) == 0)
            return false;
        at += wrote;
        size -= wrote;
    }
    return true;
}

// Reads exactly `size` bytes: 1, 0 at the end before the first, -1 on an error.
int ReadAll(HANDLE pipe, void* into, std::size_t size) {
    char* at = static_cast<char*>(into);
    for (std::size_t done = 0; done < size;) {
        DWORD got = 0;
        if (::ReadFile(pipe, at + done, static_cast<DWORD>(size - done), &got, nullptr) == 0 || got == 0) {
            const DWORD error = ::GetLastError();
            // An end after some bytes means a message was cut short, which is an error; an end
            // before the first byte is the other side closing normally.
            return done == 0 && (error == ERROR_BROKEN_PIPE || got == 0) ? 0 : -1;
        }
        done += got;
    }
    return 1;
}

}  // namespace

WorkerProcess::WorkerProcess(const std::string& program, const std::vector<std::string>& arguments,
                             std::uint64_t maxMemory) {
    // Pipes are made inheritable at both ends, then the parent's ends are withdrawn below. If the
    // worker inherited the write end of its own input, it would never see that pipe close.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childReads = nullptr;
    HANDLE parentWrites = nullptr;
    HANDLE parentReads = nullptr;
    HANDLE childWrites = nullptr;
    if (::CreatePipe(&childReads, &parentWrites, &inherited, 0) == 0) fail("CreatePipe");
    if (::CreatePipe(&parentReads, &childWrites, &inherited, 0) == 0) {
        ::CloseHandle(childReads);
        ::CloseHandle(parentWrites);
        fail("CreatePipe");
    }
    ::SetHandleInformation(parentWrites, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(parentReads, HANDLE_FLAG_INHERIT, 0);
    toWorker_ = AsValue(parentWrites);
    fromWorker_ = AsValue(parentReads);

    std::wstring line = Quoted(Wide(program));
    for (const std::string& argument : arguments) line += L" " + Quoted(Wide(argument));
    // An inherited handle has the same value in the child, so plain numbers are enough: "
    // --channel=340,352" tells the worker to read from 340 and write to 352. UseParentChannel
    // relies on this order.
    line += L" --channel=" + std::to_wstring(reinterpret_cast<std::uintptr_t>(childReads)) + L"," +
            std::to_wstring(reinterpret_cast<std::uintptr_t>(childWrites));

    // The job ends the worker with the program (its last handle closes) and holds its memory.
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
        // A maxMemory of 0 sets no memory limit.
        if (maxMemory != 0) {
            limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
            limits.ProcessMemoryLimit = static_cast<SIZE_T>(maxMemory);
        }
        ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        // The job handle stays open as long as this object, since closing the last one ends the
        // worker.
        job_ = AsValue(job);
    }

    HANDLE errors = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_ERROR_HANDLE), ::GetCurrentProcess(), &errors, 0, TRUE,
                      DUPLICATE_SAME_ACCESS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The worker gets a standard error stream only, as an inheritable copy of the parent's; input
    // and output stay null because talk goes through the channel.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = errors;
    PROCESS_INFORMATION started{};
    // The worker starts suspended so that it is in the job, with its limits, before it runs any
    // code. CreateProcessW may write into the command line, hence the mutable buffer.
    const BOOL created = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                          CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started);
    // Kept now, because the CloseHandle calls may change it before fail reads it. The worker's
    // pipe ends are closed here in either case: while the parent held them, it would not see the
    // pipe break when the worker ends.
    const DWORD error = ::GetLastError();
    ::CloseHandle(childReads);
    ::CloseHandle(childWrites);
    if (errors != nullptr) ::CloseHandle(errors);
    if (created == 0) {
        ::SetLastError(error);
        fail("CreateProcess");
    }
    if (job != nullptr) ::AssignProcessToJobObject(job, started.hProcess);
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);
    process_ = AsValue(started.hProcess);
}

WorkerProcess::~WorkerProcess() {
    // Must come before the handles are closed, as it waits on process_.
    end();
    for (const std::intptr_t handle : {toWorker_, fromWorker_, process_, job_})
        if (handle != 0) ::CloseHandle(AsHandle(handle));
}

bool WorkerProcess::ownedHere() const { return true; }

bool WorkerProcess::waiting() const {
    DWORD waiting = 0;
    // True for a live worker with nothing left unread: still running, its pipe intact and empty.
    return !reaped_ && ::WaitForSingleObject(AsHandle(process_), 0) == WAIT_TIMEOUT &&
           ::PeekNamedPipe(AsHandle(fromWorker_), nullptr, 0, nullptr, &waiting, nullptr) != 0 && waiting == 0;
}

bool WorkerProcess::send(const void* bytes, std::size_t size, int fd) {
    MessageHead head{kNoHandle, static_cast<std::uint32_t>(size), 0};
    if (fd >= 0) {
        HANDLE passed = nullptr;
        // The copy is made in the worker's handle table, so its value means something only there,
        // and the worker has to close it. The caller's fd stays open.
        if (::DuplicateHandle(::GetCurrentProcess(), reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), AsHandle(process_),
                              &passed, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0)
            return false;
        head.handle = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(passed));
    }
    return WriteAll(AsHandle(toWorker_), &head, sizeof head) && WriteAll(AsHandle(toWorker_), bytes, size);
}

// Anonymous pipes can't be waited on with a time limit: they are looked at
// every millisecond or so until bytes come.
std::int64_t WorkerProcess::receive(void* into, std::size_t max, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // A negative timeout waits without limit, as the check below then skips the deadline.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        DWORD waiting = 0;
        if (::PeekNamedPipe(AsHandle(fromWorker_), nullptr, 0, nullptr, &waiting, nullptr) == 0)
            return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : kChannelFailed;
        if (waiting > 0) {
            DWORD got = 0;
            // Asks for no more than has already come, so the read doesn't block. The result may be
            // part of an answer or run into the next one, and the caller has to put them together.
            const auto wanted = static_cast<DWORD>(std::min<std::size_t>(max, waiting));
            if (::ReadFile(AsHandle(fromWorker_), into, wanted, &got, nullptr) == 0)
                return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : kChannelFailed;
            return got;
        }
        // Checked after the peek, so a timeout of 0 still delivers bytes that are already there.
        if (timeoutMs >= 0 && Clock::now() >= deadline) return kTimedOut;
        ::Sleep(1);
    }
}

WorkerEnd WorkerProcess::end() {
    // Later calls return the first result, so calling end() before the destructor does no harm.
    if (reaped_ || process_ == 0) return end_;
    const HANDLE process = AsHandle(process_);
    constexpr UINT kKilled = 0xDEAD;
    // TerminateProcess only starts the ending, so the wait after it is needed before the exit code
    // is final. A worker killed here reads "status 57005", which is 0xDEAD.
    if (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT) ::TerminateProcess(process, kKilled);
    ::WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    reaped_ = true;
    // Exit codes past 0xC0000000 are the exceptions that ended it.
    if (code >= 0xC0000000u) {
        char text[32];
        // For example, an access violation gives "exception 0xc0000005".
        std::snprintf(text, sizeof text, "exception 0x%08lx", static_cast<unsigned long>(code));
        end_ = {true, text};
    } else {
        end_ = {false, "status " + std::to_string(code)};
    }
    return end_;
}

bool UseParentChannel(const std::string& value) {
    const std::size_t comma = value.find(',');
    if (comma == std::string::npos) return false;
    // stoull throws if either side of the comma doesn't start with a number.
    fromParent = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(value.substr(0, comma))));
    toParent = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(value.substr(comma + 1))));
    return true;
}

std::int64_t ReceiveFromParent(void* into, std::size_t max, int& fd) {
    fd = -1;
    MessageHead head{};
    const int got = ReadAll(fromParent, &head, sizeof head);
    if (got <= 0) return got;
    // The descriptor takes over the handle, so closing fd closes both. It is made before the body
    // is read, so fd may be set even when the result is -1.
    if (head.handle != kNoHandle)
        fd = ::_open_osfhandle(static_cast<std::intptr_t>(head.handle), _O_RDONLY | _O_BINARY);
    // A message larger than max is refused with its body still in the pipe, so the next read would
    // not start at a head.
    if (head.size > max || ReadAll(fromParent, into, head.size) <= 0) return -1;
    return head.size;
}

// No head is sent, as receive on the parent's side takes a plain stream of bytes.
bool SendToParent(const void* bytes, std::size_t size) { return WriteAll(toParent, bytes, size); }

// The job the parent made holds the worker's memory.
bool LimitOwnMemory(std::uint64_t) { return true; }

// The job ends the worker with its parent.
void EndAfterSeconds(unsigned) {}

void KeepFreedMemory() {}

}  // namespace quillmark
