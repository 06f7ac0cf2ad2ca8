#include "engine/io/FolderListing.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/io/MemoryStream.h"

#ifndef _WIN32
#include <dirent.h>
#endif

namespace quillmark {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool matchFrom(std::string_view name, std::string_view mask) {
    // Iterative wildcard match with one backtrack point for the last "*".
    std::size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || lower(mask[m]) == lower(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
    if (mask == "*.*" || mask == "*") return true;
    return matchFrom(name, mask);
}

std::vector<std::string> ListFiles(const std::string& folder, std::string_view mask, std::error_code* error) {
    std::vector<std::string> entries;
    const auto fail = [&](int code) {
        if (error != nullptr) *error = std::error_code(code, std::generic_category());
        return std::vector<std::string>{};
    };
    if (error != nullptr) error->clear();
#ifndef _WIN32
    DIR* directory = ::opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) return fail(errno);
    int readError = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            readError = errno;
            break;
        }
        if (MatchesMask(entry->d_name, mask)) entries.push_back(folder + entry->d_name);
    }
    ::closedir(directory);
    if (readError != 0) return fail(readError);
#else
    std::error_code status;
    if (!std::filesystem::is_directory(folder, status)) return fail(ENOTDIR);
    for (const char* dots : {".", ".."})
        if (MatchesMask(dots, mask)) entries.push_back(folder + dots);
    for (const auto& entry : std::filesystem::directory_iterator(folder, status)) {
        const std::string name = entry.path().filename().string();
        if (MatchesMask(name, mask)) entries.push_back(folder + name);
    }
#endif
    return entries;
}

bool IsRegularFile(const std::string& fileName) {
    std::error_code error;
    return std::filesystem::is_regular_file(fileName, error);
}

bool IsLoadable(const std::string& entry) { return IsRegularFile(entry) && IsScannableFile(entry); }

bool LoadIfScannable(MemoryStream& source, const std::string& entry, const std::function<void()>& afterChunk) {
    source.setSize(0);
    if (!IsLoadable(entry)) return false;
    source.loadFromFile(entry, afterChunk);
    return true;
}

bool IsScannableFile(std::string_view fileName) {
#ifdef _WIN32
    constexpr std::string_view kExtensionStops = ".\\/:";
#else
    constexpr std::string_view kExtensionStops = "./";
#endif
    const auto stop = fileName.find_last_of(kExtensionStops);
    if (stop == std::string_view::npos || fileName[stop] != '.') return true;
    std::string extension(fileName.substr(stop));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension != "." && extension != ".db";
}

}  // namespace quillmark
