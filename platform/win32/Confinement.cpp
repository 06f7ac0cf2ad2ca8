#include "platform/Confinement.h"

#include <cerrno>

namespace quillmark {

// Workers run in-process here: there is nothing to confine.
bool ConfineToDescriptors(int) {
    errno = ENOSYS;
    return false;
}

}  // namespace quillmark
