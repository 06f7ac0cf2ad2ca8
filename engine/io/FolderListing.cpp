/*
 * Finds the entries of a folder that a run can scan and loads them one at a time. A listing
 * filters by name alone, so folders and special files pass through it. Loading then checks each
 * entry's status and extension, and a refused entry can be looked up again to tell one that has
 * vanished from one skipped on purpose.
 */
#include "engine/io/FolderListing.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/io/MemoryStream.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Paths.h"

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
            // Lets the last star take one more character and retries the mask after it. With mask
            // "*.db" and name "a.b.db", the first dot matches but "b" fails against "d", so the
            // star grows to "a." and then "a.b", after which ".db" matches.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // Mask characters left over besides stars mean the name was too short.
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
    const int listError = ForEachFolderEntry(folder, [&](const char* name) {
        if (MatchesMask(name, mask)) entries.push_back(folder + name);
    });
    // Entries gathered before the failure are dropped, so a partial listing is not taken for a
    // whole one.
    if (listError != 0) return fail(listError);
    return entries;
}

bool IsRegularFile(const std::string& fileName) {
    const std::optional<FileStatus> status = StatusOf(fileName.c_str());
    return status && status->regular;
}

std::string GoneReason(const std::string& entry) {
    if (!IsScannableFile(entry)) return {};
    // The name itself, not what a link points at: a link to nothing is there.
    std::error_code error;
    // A type of none means the status itself failed, for instance on a denied folder, and that
    // reason is reported too.
    const std::filesystem::file_status own = std::filesystem::symlink_status(FileSystemPath(entry), error);
    // In the words the command line uses for the same error, whichever system told it.
    return own.type() == std::filesystem::file_type::none || own.type() == std::filesystem::file_type::not_found
               ? error.default_error_condition().message()
               : std::string();
}

bool IsLoadable(const std::string& entry) { return IsRegularFile(entry) && IsScannableFile(entry); }

bool LoadIfScannable(MemoryStream& source, const std::string& entry, const std::function<void()>& afterChunk) {
    // Emptied before the check, so a refused entry doesn't leave the previous file's bytes behind.
    source.setSize(0);
    if (!IsLoadable(entry)) return false;
    source.loadFromFile(entry, afterChunk);
    return true;
}

bool IsScannableFile(std::string_view fileName) {
    // Stopping at a separator means the name has no dot of its own: "a.db/readme" is accepted,
    // while "a/.db" and "a/X.DB" are refused.
    const auto stop = fileName.find_last_of(kNameOrExtensionStarts);
    if (stop == std::string_view::npos || fileName[stop] != '.') return true;
    std::string extension(fileName.substr(stop));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension != "." && extension != ".db";
}

}  // namespace quillmark
