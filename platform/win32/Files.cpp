/*
 * Gives the program its file calls on Windows. UTF-8 names pass through SystemName to the wide
 * calls, descriptors come from the C runtime, and the system handle beneath a descriptor is
 * fetched where the runtime's own calls don't suffice. Both StatusOf forms rely on
 * statusFromHandle for a disk file's identity and size. Failure shows as -1, nullopt, null or an
 * empty string, depending on the result type.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32/Wide.h"

namespace quillmark {

namespace {

// Windows has no inode numbers: a file is told by its volume and file index.
std::optional<FileStatus> statusFromHandle(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    FileStatus out;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(handle, &info) != 0) {
        out.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The cast comes before the shift, since a 32-bit DWORD can't be shifted by 32. A high
        // half of 1 and a low half of 5 give 4294967301.
        out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        out.device = info.dwVolumeSerialNumber;
        out.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    } else {
        // A handle opened for writing only (a redirected standard output)
        // may still tell its file's id; its volume then reads 0, unknown.
        FILE_ID_INFO id;
        FILE_STANDARD_INFO standard;
        if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) == 0 ||
            ::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) == 0)
            return std::nullopt;
        out.folder = standard.Directory != FALSE;
        out.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
        out.device = id.VolumeSerialNumber;
        // Keeps the leading bytes of the 16-byte identifier, as many as inode holds.
        std::memcpy(&out.inode, id.FileId.Identifier, sizeof out.inode);
    }
    out.regular = ::GetFileType(handle) == FILE_TYPE_DISK && !out.folder;
    // Folders, pipes and consoles report no size, whatever the system said above.
    if (!out.regular) out.size = 0;
    return out;
}

}  // namespace

int OpenForReading(const char* name, bool) {
    // Binary mode keeps the runtime from translating line ends or stopping at Ctrl-Z. No-inherit
    // keeps the file out of child processes that are started with handle inheritance on.
    return ::_wopen(SystemName(name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

void CloseFile(int fd) { ::_close(fd); }

std::int64_t ReadFile(int fd, std::uint8_t* into, std::size_t max) {
    // _read takes an unsigned count but returns an int, so one call asks for 1 GiB at most. A
    // caller wanting more has to loop, as a short count doesn't mean the end; 0 does.
    return ::_read(fd, into, static_cast<unsigned>(std::min<std::size_t>(max, 1 << 30)));
}

std::int64_t ReadFileAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t max) {
    OVERLAPPED at{};
    // The 64-bit offset is split in halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(max, 1 << 30));
    // With an explicit offset, a read starting at or past the end fails with ERROR_HANDLE_EOF; it
    // is turned into 0 to match ReadFile above.
    if (::ReadFile(handle, into, wanted, &got, &at) == 0) return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}

std::int64_t SeekFile(int fd, std::int64_t offset, int whence) { return ::_lseeki64(fd, offset, whence); }

std::optional<FileStatus> StatusOf(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    // Pipes and consoles have no volume or file index to ask for, so they get a default FileStatus
    // instead of nullopt.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        FileStatus other;
        return other;
    }
    return statusFromHandle(handle);
}

std::optional<FileStatus> StatusOf(const char* name) {
    // Access 0 asks for metadata alone, and full sharing avoids disturbing others who use the
    // file. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened.
    const HANDLE handle =
        ::CreateFileW(SystemName(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileStatus> status = statusFromHandle(handle);
    ::CloseHandle(handle);
    return status;
}

// Long names on Windows take the "\\?\" prefix, not a walk.
int OpenFolderOfLongName(const std::string&, std::string&) {
    errno = ENAMETOOLONG;
    return -1;
}

std::FILE* OpenStdioFile(const std::string& name, const char* mode) {
    return ::_wfopen(SystemName(name).c_str(), Wide(mode).c_str());
}

std::int64_t SeekStdioFile(std::FILE* file, std::int64_t offset, int whence) {
    // _fseeki64 tells only success or failure, so the new position is asked for separately.
    if (::_fseeki64(file, offset, whence) != 0) return -1;
    return ::_ftelli64(file);
}

int DescriptorOfStdioFile(std::FILE* file) { return ::_fileno(file); }

std::FILE* StdioFileOfCopy(int fd, const char* mode) {
    // The stream owns the copy, so fclose leaves the caller's fd open. Both share one file
    // position, so the rewind below moves fd too.
    const int copy = ::_dup(fd);
    if (copy < 0) return nullptr;
    std::FILE* file = ::_fdopen(copy, mode);
    if (file == nullptr) {
        // Closing may overwrite errno, so the cause is kept across it.
        const int error = errno;
        ::_close(copy);
        errno = error;
        return nullptr;
    }
    if (::_fseeki64(file, 0, SEEK_SET) != 0) {
        const int error = errno;
        // fclose also closes the copy, which must not be closed again.
        std::fclose(file);
        errno = error;
        return nullptr;
    }
    return file;
}

std::filesystem::path FileSystemPath(const std::string& name) { return Wide(name); }

std::string NameOfPath(const std::filesystem::path& path) { return Utf8(path.native()); }

std::string MakeUniqueFolder(const std::string& stem) {
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = stem + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(attempt);
        // Creating the folder is itself the test for a free name, so two callers can't both get
        // it. With stem "t" and process 412 the tries are "t412-0", "t412-1" and so on.
        if (::CreateDirectoryW(SystemName(name).c_str(), nullptr) != 0) return name;
        // Another number helps only against a taken name; other errors would just repeat.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return {};
}

// Windows keeps its named pipes apart from files.
const bool kFifosAmongFiles = false;

int MakeFifo(const std::string&) {
    errno = ENOSYS;
    return -1;
}

}  // namespace quillmark
