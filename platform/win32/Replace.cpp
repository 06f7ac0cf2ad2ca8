#include "platform/Replace.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

namespace quillmark {

int InspectWriteTarget(const std::string& name, WriteTarget& target) {
    target.path = name;
    const DWORD attributes = ::GetFileAttributesA(name.c_str());
    target.exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!target.exists) return 0;
    target.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    target.regular = !target.folder;
    target.writable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    return 0;
}

std::uint64_t ProcessNumber() { return ::GetCurrentProcessId(); }

int CreateNewFile(const std::string& path) {
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int OpenForWriting(const std::string& path, bool truncate) {
    return ::_open(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT | (truncate ? _O_TRUNC : 0));
}

// Windows files carry no owner and mode of the kind the other systems copy.
int TakeOwnerAndMode(int, const WriteTarget&) { return 0; }

std::int64_t WriteSome(int fd, const void* bytes, std::size_t length) {
    return ::_write(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(length, 1 << 30)));
}

int FlushAndClose(int fd) {
    if (::_commit(fd) != 0 && errno != EBADF) {
        const int error = errno;
        ::_close(fd);
        return error;
    }
    return ::_close(fd) != 0 ? errno : 0;
}

void CloseQuietly(int fd) { ::_close(fd); }

int ReplaceFile(const std::string& from, const std::string& to) {
    return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ? 0
                                                                                                            : EACCES;
}

}  // namespace quillmark
