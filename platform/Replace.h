#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmark {

// The system's side of replacing a file: the safe writer's policy (what it
// refuses, its messages) is its own. Failures give the system's error number.

// A file opened to be written, as the shell's ">" opens it: the system, not
// the program, follows its links and applies its protections (a link or a
// file another user planted in a shared folder is refused).
struct WriteTarget {
    int fd = -1;
    bool created = false;   // the name did not exist: opening made an empty file
    bool regular = false;   // else a device, a pipe or a socket, written where it is
    bool writable = false;  // it has a write bit for someone
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::string folder;     // a regular file's folder, links followed, with its separator
    std::string name;       // its name in that folder
    int folderHandle = -1;  // where the system has one: the folder, held open
};

// The file behind the name moved while it was opened.
inline constexpr int kTargetMoved = -1;

// Opens `name` for writing without emptying it; 0, kTargetMoved, or the
// error that stopped it. Release the target in every case.
int OpenWriteTarget(const std::string& name, WriteTarget& target);
void ReleaseWriteTarget(WriteTarget& target);

// A descriptor of its own for a name that stands for one of the process's
// open descriptors ("/dev/stdout", "/dev/fd/3"), which is written where it
// stands as cp writes it; -1 for any other name.
int DescriptorNamed(const std::string& name);

// The full name of `name` in the target's folder.
std::string PathBeside(const WriteTarget& target, const std::string& name);
// Creates `name` in the target's folder, which must not exist, for writing:
// mode 0666 less the umask. -1, errno set, on failure.
int CreateBeside(const WriteTarget& target, const std::string& name);
// Puts `name`, in the target's folder, in the target's place at once; 0 or an error.
int ReplaceWithBeside(const WriteTarget& target, const std::string& name);
// Removes `name` from the target's folder.
void RemoveBeside(const WriteTarget& target, const std::string& name);
// Removes the empty file that opening a target made, if its name still stands for it.
void RemoveCreatedTarget(WriteTarget& target);

// A number telling this process from others writing beside it.
std::uint64_t ProcessNumber();

// Gives the new file `fd` the owner (where that is allowed) and mode of `like`; 0 or an error.
int TakeOwnerAndMode(int fd, const WriteTarget& like);
// Writes up to `length` bytes: the number written, -1 with errno set.
std::int64_t WriteSome(int fd, const void* bytes, std::size_t length);
// Flushes `fd` to the disk where it is a disk file, then closes it; 0 or an error.
int FlushAndClose(int fd);
void CloseQuietly(int fd);

}  // namespace quillmark
