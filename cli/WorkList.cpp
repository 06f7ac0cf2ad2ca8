#include "WorkList.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "FolderListing.h"
#include "LastFolder.h"
#include "PathSeparator.h"
#include "emails_analyze.h"

namespace quillmark::cli {

namespace {

namespace fs = std::filesystem;

bool isDots(const std::string& entry) {
    const auto slash = entry.find_last_of(kPathSeparator);
    const std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
    return name == "." || name == "..";
}

void addFolder(const std::string& folder, const Options& options, std::set<fs::path>& visited,
               std::vector<WorkItem>& items) {
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    if (!error && !visited.insert(real).second) return;  // a link back into a folder already listed
    // Sub-folders are descended whatever the mask; the mask picks the entries listed.
    const std::string prefix = WithTrailingSeparator(folder);
    for (const std::string& entry : ListFiles(prefix, "*.*")) {
        if (MatchesMask(std::string_view(entry).substr(prefix.size()), options.mask))
            items.push_back({entry, IsRegularFile(entry) && IsScannableFile(entry)});
        if (options.recursive && !isDots(entry) && fs::is_directory(entry, error)) addFolder(entry, options, visited, items);
    }
}

}  // namespace

std::vector<WorkItem> BuildWorkList(const Options& options) {
    std::vector<WorkItem> items;
    std::set<fs::path> visited;
    for (const std::string& input : options.inputs) {
        std::error_code error;
        if (input != "-" && fs::is_directory(input, error)) addFolder(input, options, visited, items);
        else items.push_back({input, true});
    }
    return items;
}

}  // namespace quillmark::cli
