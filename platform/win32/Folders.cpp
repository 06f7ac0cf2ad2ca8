/*
 * Lists folders, matches globs and finds the settings folders on Windows. A HeldFolder here holds
 * no system handle, just a path: its methods join names to that path and go through StatusOf or
 * ForEachFolderEntry, so they see whatever the path names at the time of the call.
 */
#include "platform/Folders.h"

// windows.h comes before the headers that build on it.
#include <windows.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/Paths.h"
#include "platform/win32/Wide.h"

namespace quillmark {

int ForEachFolderEntry(const std::string& folder, const std::function<void(const char* name)>& onName) {
    std::string pattern = folder.empty() ? std::string(".") : folder;
    if (pattern.back() != '\\' && pattern.back() != '/') pattern.push_back('\\');
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileExW(SystemName(pattern + "*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // ERROR_FILE_NOT_FOUND means the folder was reached but nothing matched "*", as in an
        // empty drive root, so it counts as an empty listing.
        return error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY ? ENOTDIR
               : error == ERROR_FILE_NOT_FOUND                           ? 0
                                                                         : EACCES;
    }
    do {
        // The name lives only for the duration of the call, so onName must copy what it keeps.
        // Entries "." and ".." are not filtered out.
        onName(Utf8(found.cFileName).c_str());
    } while (::FindNextFileW(search, &found) != 0);
    // Read before FindClose, which may change the last error. ERROR_NO_MORE_FILES is the normal
    // end of the loop.
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : EIO;
}

std::optional<HeldFolder> HeldFolder::Open(const std::string& path, int& error) {
    const std::optional<FileStatus> status = StatusOf((path.empty() ? "." : path).c_str());
    if (!status || !status->folder) {
        // A status that can't be had for any reason is reported as ENOENT; ENOTDIR means the name
        // exists but is no folder.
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
    // Appends to names without clearing it first.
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
    // PathMatchSpecW takes the name first and the pattern second, and ignores case: "*.TXT"
    // matches "notes.txt".
    return ::PathMatchSpecW(Wide(name).c_str(), Wide(glob).c_str()) != FALSE;
}

// A user may not write under Program Files: settings go to the user's
// application-data folder.
std::string SettingsRoot() {
    PWSTR folder = nullptr;
    std::string root;
    if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &folder) == S_OK) root = Utf8(folder);
    ::CoTaskMemFree(folder);
    // Empty when the system could not give the folder.
    return root;
}

std::string FormerSettingsRoot() {
    wchar_t folder[MAX_PATH];
    // RegGetValueW counts bytes, not characters: 260 wide characters make 520. It also ends the
    // string with a null, which Utf8 needs to find its length.
    DWORD size = sizeof folder;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir",
                       RRF_RT_REG_SZ, nullptr, folder, &size) != ERROR_SUCCESS)
        return {};
    return Utf8(folder);
}

}  // namespace quillmark
