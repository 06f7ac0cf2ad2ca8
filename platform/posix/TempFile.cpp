#include "platform/TempFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace quillmark {

namespace {

std::string TempFolder() {
    const char* folder = std::getenv("TMPDIR");
    return (folder != nullptr && *folder != '\0') ? folder : "/tmp";
}

// The folder HoldTempFolder holds, and why it could not.
bool held = false;
int heldFolder = -1;
int heldError = 0;

std::FILE* OpenStream(int fd) {
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "w+b");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

}  // namespace

int HoldTempFolder() {
    held = true;
    heldFolder = ::open(TempFolder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    heldError = errno;
    return heldFolder;
}

std::FILE* OpenAnonymousTempFile() {
    if (held) {
        if (heldFolder < 0) {
            errno = heldError;
            return nullptr;
        }
        int fd = ::openat(heldFolder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // Not every file system holds unnamed files.
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            fd = ::memfd_create("quillmark-spool", MFD_CLOEXEC);
        return OpenStream(fd);
    }
    std::string name = TempFolder() + "/quillmark-XXXXXX";
    // Closed on exec: a worker started meanwhile by another thread holds none of it.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Unnamed at once: it goes with its last descriptor, whatever ends the program.
    ::unlink(name.c_str());
    return OpenStream(fd);
}

}  // namespace quillmark
