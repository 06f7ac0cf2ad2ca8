#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace quillmark {

// What the system says of an open file or a name.
struct FileStatus {
    bool regular = false;
    bool folder = false;
    bool link = false;       // when links are not followed: the name is a symbolic link
    std::uint64_t size = 0;  // regular files only
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Names may be longer than the system takes in one call (PATH_MAX): they are
// then reached a run of folders at a time.

// A descriptor read-only, closed on exec; without blocking when `blocking`
// is false (a FIFO with no writer opens at once). -1, errno set, on failure.
int OpenForReading(const char* name, bool blocking);
void CloseFile(int fd);
// Reads up to `max` bytes: the number read, 0 at the end, -1 with errno set.
std::int64_t ReadFile(int fd, std::uint8_t* into, std::size_t max);
// Reads up to `max` bytes at `offset`: the number read, 0 at the end, -1
// with errno set. The file's position stays where it was on POSIX systems,
// not on Windows: readers that share the descriptor seek before they read.
std::int64_t ReadFileAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t max);
// As lseek; -1 when the file can't seek.
std::int64_t SeekFile(int fd, std::int64_t offset, int whence);
// Nothing when the file or name can't be looked at.
std::optional<FileStatus> StatusOf(int fd);
std::optional<FileStatus> StatusOf(const char* name);

// For a name longer than the system takes in one call: a descriptor of the
// folder that holds its last component, reached a run of folders at a time,
// and that component. -1, errno set, on failure.
int OpenFolderOfLongName(const std::string& name, std::string& last);

// Names are UTF-8 strings in the program; these hand them to the C and C++
// libraries, which take the system's own encoding of names.
std::FILE* OpenStdioFile(const std::string& name, const char* mode);
// A C library stream's position with 64-bit offsets on every system: the new
// position, or -1.
std::int64_t SeekStdioFile(std::FILE* file, std::int64_t offset, int whence);
// The descriptor under a C library stream.
int DescriptorOfStdioFile(std::FILE* file);
// A stream of its own over a copy of descriptor `fd`, at the file's start;
// nullptr, errno set, on failure.
std::FILE* StdioFileOfCopy(int fd, const char* mode);
std::filesystem::path FileSystemPath(const std::string& name);
std::string NameOfPath(const std::filesystem::path& path);

// Makes a new folder named `stem` and a suffix no other folder has, for
// this user alone; its name, or "" on failure.
std::string MakeUniqueFolder(const std::string& stem);

// Whether the system keeps FIFOs among files, and makes one (0, or -1 with errno set).
extern const bool kFifosAmongFiles;
int MakeFifo(const std::string& name);

}  // namespace quillmark
