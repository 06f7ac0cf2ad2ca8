#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillmark {

// Which file an open descriptor is, to tell an input that is also an output.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // A device of 0 is one the system could not tell (Windows gives a handle
    // opened for writing only no volume): the file index decides.
    bool operator==(const FileIdentity& other) const {
        return inode == other.inode && (device == other.device || device == 0 || other.device == 0);
    }
};

// The identity of the regular file behind `name` or descriptor `fd`; nothing
// for anything else (a pipe, a terminal, a missing file).
std::optional<FileIdentity> RegularFileIdentity(const std::string& name);
std::optional<FileIdentity> RegularFileIdentity(int fd);

// An input opened for scanning; closes its descriptor (standard input excepted).
class InputFile {
public:
    // Opens `name`: "-" is standard input; a named file is opened as it is (a
    // FIFO waits for its writer); an entry `listed` in a folder is opened
    // without blocking and only while it is still a regular file: anything
    // else gives nothing, to be skipped. Raises StreamError(name, reason)
    // when it can't be opened.
    static std::optional<InputFile> open(const std::string& name, bool listed);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    ~InputFile();

    int descriptor() const noexcept { return fd_; }
    bool regular() const noexcept { return regular_; }
    // Standard input, which is read from where it stands, never rewound.
    bool standardInput() const noexcept { return fd_ == 0; }
    std::uint64_t size() const noexcept { return size_; }  // regular files only
    FileIdentity identity() const noexcept { return identity_; }

    // Reads up to `max` bytes; 0 at the end. Raises StreamError(name, reason).
    std::size_t read(std::uint8_t* into, std::size_t max) const;
    // Moves the read position as lseek does; -1, errno set, when it can't.
    std::int64_t seek(std::int64_t offset, int whence) const;

private:
    InputFile(std::string name, int fd);
    std::string name_;
    int fd_ = -1;
    bool regular_ = false;
    std::uint64_t size_ = 0;
    FileIdentity identity_;
};

}  // namespace quillmark
