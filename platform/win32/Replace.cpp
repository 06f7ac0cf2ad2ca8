#include "platform/Replace.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/Paths.h"
#include "platform/win32/Wide.h"

namespace quillmark {

namespace {

int ErrorNumberOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        default:
            return EACCES;
    }
}

}  // namespace

int OpenWriteTarget(const std::string& name, WriteTarget& target) {
    constexpr int kWrite = _O_WRONLY | _O_BINARY | _O_NOINHERIT;
    const std::wstring wide = SystemName(name);
    target.fd = ::_wopen(wide.c_str(), kWrite | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
    target.created = target.fd >= 0;
    if (target.fd < 0 && errno == EEXIST) target.fd = ::_wopen(wide.c_str(), kWrite);
    if (target.fd < 0) return errno;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(target.fd));
    target.regular = ::GetFileType(handle) == FILE_TYPE_DISK;
    // The read-only attribute binds every user here, whatever the file system behind it allows.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    target.writable = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    target.folder = FolderOf(name);
    target.name = BaseOf(name);
    // A file open here can't be replaced: only a device or a pipe stays open.
    if (target.regular) ReleaseWriteTarget(target);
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
    return ::_wopen(SystemName(PathBeside(target, name)).c_str(),
                    _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int ReplaceWithBeside(const WriteTarget& target, const std::string& name) {
    const std::wstring from = SystemName(PathBeside(target, name));
    const std::wstring to = SystemName(PathBeside(target, target.name));
    // Write-through: the call returns once the new name is on the disk.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return 0;
    return ErrorNumberOf(::GetLastError());
}

void RemoveBeside(const WriteTarget& target, const std::string& name) {
    ::DeleteFileW(SystemName(PathBeside(target, name)).c_str());
}

void RemoveCreatedTarget(WriteTarget& target) {
    if (!target.created) return;
    ReleaseWriteTarget(target);
    ::DeleteFileW(SystemName(PathBeside(target, target.name)).c_str());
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
