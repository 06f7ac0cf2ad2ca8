#include "cli/WorkList.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/emails_analyze.h"
#include "engine/io/FolderListing.h"
#include "engine/settings/LastFolder.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Paths.h"

namespace quillmark::cli {

namespace {

// Whether --include and --exclude let a folder entry named `name` be listed.
bool passesGlobs(const std::string& name, const Options& options) {
    const auto matches = [&](const std::string& glob) { return MatchesGlob(glob, name); };
    if (!options.includes.empty() && std::none_of(options.includes.begin(), options.includes.end(), matches))
        return false;
    return std::none_of(options.excludes.begin(), options.excludes.end(), matches);
}

// Folders are told apart by their identity, which costs the same at any depth.
using Visited = std::set<std::pair<std::uint64_t, std::uint64_t>>;

std::string systemReason(int error) { return std::generic_category().message(error); }

// Lists `folder`, shown as `path`, into `list`; with -r, its sub-folders in
// place, each opened from its parent.
void addFolder(const HeldFolder& folder, const std::string& path, const Options& options, Visited& visited,
               WorkList& list) {
    if (const std::optional<FileStatus> status = folder.status();
        status && !visited.emplace(status->device, status->inode).second)
        return;  // a link back into a folder already listed
    std::vector<std::string> names;
    if (const int error = folder.list(names); error != 0) list.errors.push_back(path + ": " + systemReason(error));
    if (options.sortByPath) std::sort(names.begin(), names.end());
    const std::string prefix = WithTrailingSeparator(path);
    for (const std::string& name : names) {
        const std::string entry = prefix + name;
        const std::optional<FileStatus> own = folder.statusOf(name, false);
        const std::optional<FileStatus> target = own && own->link ? folder.statusOf(name, true) : own;
        // Sub-folders are descended whatever the mask; the mask picks the entries listed.
        if (MatchesMask(name, options.mask) && passesGlobs(name, options))
            list.items.push_back(
                {entry, target && target->regular && IsScannableFile(entry), true, target ? target->size : 0});
        // A real sub-folder, or with -L a link to one.
        const bool dots = name == "." || name == "..";
        const bool descend = !dots && own && (own->folder || (options.follow && own->link && target && target->folder));
        if (!options.recursive || !descend) continue;
        int error = 0;
        if (const std::optional<HeldFolder> child = folder.openChild(name, error))
            addFolder(*child, entry, options, visited, list);
        else
            list.errors.push_back(entry + ": " + systemReason(error));
    }
}

}  // namespace

WorkList BuildWorkList(const Options& options) {
    WorkList list;
    Visited visited;
    for (const std::string& input : options.inputs) {
        const std::optional<FileStatus> status = input != "-" ? StatusOf(input.c_str()) : std::nullopt;
        int error = 0;
        if (!status || !status->folder)
            list.items.push_back({input, true, false, status ? status->size : 0});
        else if (const std::optional<HeldFolder> folder = HeldFolder::Open(input, error))
            addFolder(*folder, input, options, visited, list);
        else
            list.errors.push_back(input + ": " + systemReason(error));
    }
    return list;
}

}  // namespace quillmark::cli
