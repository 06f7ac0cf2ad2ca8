#include "platform/Folders.h"

#include <dirent.h>
#include <fnmatch.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Paths.h"

namespace quillmark {

int ForEachFolderEntry(const std::string& folder, const std::function<void(const char* name)>& onName) {
    DIR* directory = ::opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) return errno;
    int readError = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            readError = errno;
            break;
        }
        onName(entry->d_name);
    }
    ::closedir(directory);
    return readError;
}

bool MatchesGlob(const std::string& glob, const std::string& name) {
    return ::fnmatch(glob.c_str(), name.c_str(), 0) == 0;
}

std::string SettingsRoot() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home) + "/.config";
    return {};
}

}  // namespace quillmark
