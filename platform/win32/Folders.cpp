#include "platform/Folders.h"

#include <shlwapi.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/Paths.h"

namespace quillmark {

int ForEachFolderEntry(const std::string& folder, const std::function<void(const char* name)>& onName) {
    const std::string path = folder.empty() ? "." : folder;
    std::error_code status;
    if (!std::filesystem::is_directory(path, status)) return ENOTDIR;
    onName(".");
    onName("..");
    for (const auto& entry : std::filesystem::directory_iterator(path, status))
        onName(entry.path().filename().string().c_str());
    return status ? EIO : 0;
}

std::optional<HeldFolder> HeldFolder::Open(const std::string& path, int& error) {
    const std::optional<FileStatus> status = StatusOf((path.empty() ? "." : path).c_str());
    if (!status || !status->folder) {
        error = status ? ENOTDIR : ENOENT;
        return std::nullopt;
    }
    return HeldFolder(-1, path.empty() ? "." : path);
}

std::optional<HeldFolder> HeldFolder::openChild(const std::string& name, int& error) const {
    return Open(path_ + kPathSeparator + name, error);
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldFolder::~HeldFolder() = default;

int HeldFolder::list(std::vector<std::string>& names) const {
    return forEachEntry([&](const char* name) { names.emplace_back(name); });
}

int HeldFolder::forEachEntry(const std::function<void(const char* name)>& onName) const {
    return ForEachFolderEntry(path_ + kPathSeparator, onName);
}

std::optional<FileStatus> HeldFolder::statusOf(const std::string& name, bool) const {
    return StatusOf((path_ + kPathSeparator + name).c_str());
}

std::optional<FileStatus> HeldFolder::status() const { return StatusOf(path_.c_str()); }

// The C runtime's own limit is the one a walk could reach first.
void AllowMostOpenFiles() { ::_setmaxstdio(8192); }

bool MatchesGlob(const std::string& glob, const std::string& name) {
    return ::PathMatchSpecA(name.c_str(), glob.c_str()) != FALSE;
}

std::string SettingsRoot() {
    const char* programFiles = std::getenv("ProgramFiles");
    return programFiles != nullptr ? programFiles : "";
}

}  // namespace quillmark
