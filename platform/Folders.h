#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Files.h"

namespace quillmark {

// A folder held open while its entries are looked at and its sub-folders
// opened from it, so that walking a tree costs the same at every depth and
// reaches names of any length.
class HeldFolder {
public:
    // Opens the folder `path`; nothing, with `error` set, when it can't.
    static std::optional<HeldFolder> Open(const std::string& path, int& error);
    // Opens its sub-folder `name`, a link to one followed; `name` may also be
    // a path of names below it, joined with the system's separator.
    std::optional<HeldFolder> openChild(const std::string& name, int& error) const;

    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&&) = delete;
    HeldFolder(const HeldFolder&) = delete;
    ~HeldFolder();

    // Its entries' names in the order the system gives them, "." and ".."
    // included as ForEachFolderEntry gives them; 0, or the error that stopped the listing.
    int list(std::vector<std::string>& names) const;
    // Calls onName(name) for each entry, as list() lists them.
    int forEachEntry(const std::function<void(const char* name)>& onName) const;
    // What the entry `name` is: a link itself, or what it points at with `followLinks`.
    std::optional<FileStatus> statusOf(const std::string& name, bool followLinks) const;
    // What the folder itself is.
    std::optional<FileStatus> status() const;

private:
    HeldFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;       // where the system holds folders open
    std::string path_;  // where it does not
};

// Calls onName(name) for each entry of `folder` ("" for the current one), in
// the order the system gives them, "." and ".." included. 0, or the error
// that stopped the listing.
int ForEachFolderEntry(const std::string& folder, const std::function<void(const char* name)>& onName);

// Lets the process hold as many files open as the system allows it: a walk
// holds a folder open at each level.
void AllowMostOpenFiles();

}  // namespace quillmark
