#include "platform/WorkerProcess.h"

#include <cerrno>
#include <system_error>

namespace quillmark {

// Workers run in-process here for now.
const bool kWorkerProcesses = false;

WorkerProcess::WorkerProcess(const std::string& program, const std::vector<std::string>&) {
    throw std::system_error(ENOSYS, std::generic_category(), program);
}

WorkerProcess::~WorkerProcess() = default;

bool WorkerProcess::send(const void*, std::size_t, int) { return false; }

std::int64_t WorkerProcess::receive(void*, std::size_t, int) { return 0; }

WorkerEnd WorkerProcess::end() { return end_; }

std::int64_t ReceiveFromParent(void*, std::size_t, int& fd) {
    fd = -1;
    return 0;
}

bool SendToParent(const void*, std::size_t) { return false; }

bool LimitOwnMemory(std::uint64_t) { return false; }

void EndAfterSeconds(unsigned) {}

bool WorkerProcess::ownedHere() const { return true; }

bool WorkerProcess::waiting() const { return false; }

}  // namespace quillmark
