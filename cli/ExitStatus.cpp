/*
 * Turns a run's result into an exit status, and ends failed runs at once.
 */
#include "cli/ExitStatus.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillmark::cli {

ExitStatus StatusOfRun(bool failed, bool found) {
    if (failed) return kTrouble;
    return found ? kFound : kNotFound;
}

void FailRun(const std::string& message) {
    // _Exit skips stdio's own flushing, so output still buffered would be lost without this.
    std::fflush(stdout);
    std::fprintf(stderr, "quillmark-scan: %s\n", message.c_str());
    std::_Exit(kTrouble);
}

void FailWrite(int error) { FailRun(std::string("write error: ") + std::strerror(error != 0 ? error : EIO)); }

}  // namespace quillmark::cli
