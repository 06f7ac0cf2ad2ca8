#pragma once

#include <cstdint>
#include <string>

namespace quillmark::cli {

// quillmark-scan's exit statuses, as grep's.
enum ExitStatus : int {
    kFound = 0,     // something was found
    kNotFound = 1,  // nothing was found, and nothing failed
    kTrouble = 2,   // a bad option, an unreadable input, a failed write
};

// The status of a run that got to its end.
ExitStatus StatusOfRun(bool failed, bool found);

// Prints "quillmark-scan: <message>" and ends the process with kTrouble at
// once: workers may be blocked reading a FIFO, so nothing waits for them.
[[noreturn]] void FailRun(const std::string& message);

// FailRun with "write error: <reason>".
[[noreturn]] void FailWrite(int error);

}  // namespace quillmark::cli
