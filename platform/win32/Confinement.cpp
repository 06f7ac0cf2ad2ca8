#include "platform/Confinement.h"

#include <cerrno>

namespace quillmark {

const bool kConfinesWorkers = false;

// A worker's job is its containment here.
bool ConfineToDescriptors(int) {
    errno = ENOSYS;
    return false;
}

}  // namespace quillmark
