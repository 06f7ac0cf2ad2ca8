#include "platform/Replace.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/Paths.h"

namespace quillmark {

int OpenWriteTarget(const std::string& name, WriteTarget& target) {
    constexpr int kWrite = _O_WRONLY | _O_BINARY | _O_NOINHERIT;
    target.fd = ::_open(name.c_str(), kWrite | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
    target.created = target.fd >= 0;
    if (target.fd < 0 && errno == EEXIST) target.fd = ::_open(name.c_str(), kWrite);
    if (target.fd < 0) return errno;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(target.fd));
    target.regular = ::GetFileType(handle) == FILE_TYPE_DISK;
    const DWORD attributes = ::GetFileAttributesA(name.c_str());
    target.writable = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    target.folder = FolderOf(name);
    target.name = BaseOf(name);
    return 0;
}

void ReleaseWriteTarget(WriteTarget& target) {
    if (target.fd >= 0) ::_close(target.fd);
    target.fd = -1;
}

// Windows names no descriptor of the process as a file.
int DescriptorNamed(const std::string&) { return -1; }

std::string PathBeside(const WriteTarget& target, const std::string& name) { return target.folder + name; }

int CreateBeside(const WriteTarget& target, const std::string& name) {
    return ::_open(PathBeside(target, name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
}

int ReplaceWithBeside(const WriteTarget& target, const std::string& name) {
    const std::string from = PathBeside(target, name);
    const std::string to = PathBeside(target, target.name);
    return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ? 0
                                                                                                            : EACCES;
}

void RemoveBeside(const WriteTarget& target, const std::string& name) {
    ::DeleteFileA(PathBeside(target, name).c_str());
}

void RemoveCreatedTarget(WriteTarget& target) {
    if (!target.created) return;
    ReleaseWriteTarget(target);
    ::DeleteFileA(PathBeside(target, target.name).c_str());
    target.created = false;
}

std::uint64_t ProcessNumber() { return ::GetCurrentProcessId(); }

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

}  // namespace quillmark
