#include "cli/WorkList.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "engine/emails_analyze.h"
#include "engine/io/FolderListing.h"
#include "engine/settings/LastFolder.h"
#include "platform/Paths.h"

namespace quillmark::cli {

namespace {

namespace fs = std::filesystem;

bool isDots(const std::string& entry) {
    const auto slash = entry.find_last_of(kPathSeparator);
    const std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
    return name == "." || name == "..";
}

// Whether --include and --exclude let a folder entry named `name` be listed.
bool passesGlobs(const std::string& name, const Options& options) {
    const auto matches = [&](const std::string& glob) { return MatchesGlob(glob, name); };
    if (!options.includes.empty() && std::none_of(options.includes.begin(), options.includes.end(), matches))
        return false;
    return std::none_of(options.excludes.begin(), options.excludes.end(), matches);
}

// A sub-folder -r descends into: a real folder, or with -L a link to one.
bool descends(const std::string& entry, const Options& options) {
    std::error_code error;
    const fs::file_status own = fs::symlink_status(entry, error);
    if (fs::is_directory(own)) return true;
    return options.follow && fs::is_symlink(own) && fs::is_directory(entry, error);
}

void addFolder(const std::string& folder, const Options& options, std::set<fs::path>& visited, WorkList& list) {
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    if (!error && !visited.insert(real).second) return;  // a link back into a folder already listed
    // Sub-folders are descended whatever the mask; the mask picks the entries listed.
    const std::string prefix = WithTrailingSeparator(folder);
    std::vector<std::string> entries = ListFiles(prefix, "*.*", &error);
    if (error) list.errors.push_back(folder + ": " + error.message());
    if (options.sortByPath) std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
        const std::string name = entry.substr(prefix.size());
        if (MatchesMask(name, options.mask) && passesGlobs(name, options))
            list.items.push_back({entry, IsRegularFile(entry) && IsScannableFile(entry), true});
        if (options.recursive && !isDots(entry) && descends(entry, options)) addFolder(entry, options, visited, list);
    }
}

}  // namespace

WorkList BuildWorkList(const Options& options) {
    WorkList list;
    std::set<fs::path> visited;
    for (const std::string& input : options.inputs) {
        std::error_code error;
        if (input != "-" && fs::is_directory(input, error))
            addFolder(input, options, visited, list);
        else
            list.items.push_back({input, true, false});
    }
    return list;
}

}  // namespace quillmark::cli
