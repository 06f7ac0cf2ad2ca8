#include "platform/Folders.h"

#include <shlwapi.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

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

bool MatchesGlob(const std::string& glob, const std::string& name) {
    return ::PathMatchSpecA(name.c_str(), glob.c_str()) != FALSE;
}

std::string SettingsRoot() {
    const char* programFiles = std::getenv("ProgramFiles");
    return programFiles != nullptr ? programFiles : "";
}

}  // namespace quillmark
