#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmark {

// The system's side of replacing a file: the safe writer's policy (what it
// refuses, when it writes in place, its messages) is its own. Failures give
// the system's error number.

// What a writer must know of the name it is to write.
struct WriteTarget {
    std::string path;  // the file that gets the bytes: links followed to a regular file
    bool exists = false;
    bool regular = false;
    bool folder = false;
    bool writable = false;  // the user may write it, and it has a write bit for someone
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// Looks at `name`; 0, or the error that stopped it (a missing name is not one).
int InspectWriteTarget(const std::string& name, WriteTarget& target);

// A number telling this process from others writing beside it.
std::uint64_t ProcessNumber();

// Creates `path`, which must not exist, for writing: mode 0666 less the umask.
// -1, errno set, on failure.
int CreateNewFile(const std::string& path);
// Opens the existing `path` for writing in place, emptied when `truncate`.
int OpenForWriting(const std::string& path, bool truncate);
// Gives the new file `fd` the owner (where that is allowed) and mode of `like`; 0 or an error.
int TakeOwnerAndMode(int fd, const WriteTarget& like);
// Writes up to `length` bytes: the number written, -1 with errno set.
std::int64_t WriteSome(int fd, const void* bytes, std::size_t length);
// Flushes `fd` to the disk where it is a disk file, then closes it; 0 or an error.
int FlushAndClose(int fd);
void CloseQuietly(int fd);
// Puts `from` in place of `to` at once; 0 or an error.
int ReplaceFile(const std::string& from, const std::string& to);

}  // namespace quillmark
