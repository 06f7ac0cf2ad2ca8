#include "engine/search/WorkList.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/io/FolderListing.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Paths.h"

namespace quillmark::search {

namespace {

// Whether --include and --exclude let a folder entry named `name` be listed.
bool passesGlobs(const std::string& name, const WalkOptions& options) {
    const auto matches = [&](const std::string& glob) { return MatchesGlob(glob, name); };
    if (!options.includes.empty() && std::none_of(options.includes.begin(), options.includes.end(), matches))
        return false;
    return std::none_of(options.excludes.begin(), options.excludes.end(), matches);
}

// Folders are told apart by their identity, which costs the same at any depth.
using Visited = std::set<std::pair<std::uint64_t, std::uint64_t>>;

std::string systemReason(int error) { return std::generic_category().message(error); }

// Folders held open at once besides the first and the anchors: past it, a
// folder is let go and opened again by name from one still held when its
// walk goes on.
constexpr std::size_t kHeldFolders = 32;
// How long a path of names a folder is opened again by at once, well within
// what the system takes.
constexpr std::size_t kLongestRelativePath = 2048;
// Every so many levels one stays held, the first kAnchors of them, so that
// opening a folder again walks that many names at most.
constexpr std::size_t kAnchorSpacing = 1024;
constexpr std::size_t kAnchors = 32;

bool Anchored(std::size_t level) { return level % kAnchorSpacing == 0 && level / kAnchorSpacing <= kAnchors; }

// One folder of the walk: its entries still to look at, and the folder
// itself while it is among the last ones opened.
struct Level {
    std::size_t shown;                   // the length of its path as shown, the start of the walk's path
    std::string name;                    // in its parent folder
    std::optional<FileStatus> identity;  // what it was when entered, to know it again
    std::vector<std::string> names;
    std::size_t next = 0;
    std::optional<HeldFolder> folder;
    std::size_t span = 0;  // its FolderSpan in the list
};

// Lists `root`, shown as `path`, into `list`; with -r, its sub-folders in
// place, each opened from its parent. The walk keeps its own stack, so that
// no depth ends it.
class TreeWalk {
public:
    TreeWalk(const WalkOptions& options, Visited& visited, WorkList& list)
        : options_(options), visited_(visited), list_(list) {}

    void run(HeldFolder root, const std::string& path) {
        path_ = path;
        enter(std::move(root), "");
        while (!levels_.empty()) {
            Level& level = levels_.back();
            path_.resize(level.shown);
            if (level.next == level.names.size()) {
                FolderSpan& span = list_.folders[level.span];
                span.itemsEnd = list_.items.size();
                span.errorsEnd = list_.errors.size();
                span.spansEnd = list_.folders.size();
                levels_.pop_back();
                continue;
            }
            const std::string name = level.names[level.next++];
            if (const HeldFolder* folder = held()) look(*folder, WithTrailingSeparator(path_) + name, name);
        }
    }

private:
    // Enters `folder`, named `name` in its parent, at the walk's path.
    void enter(HeldFolder folder, std::string name) {
        const std::optional<FileStatus> status = folder.status();
        if (status && !visited_.emplace(status->device, status->inode).second)
            return;  // a link back into a folder already listed
        Level level{path_.size(), std::move(name), status, {}, 0, std::nullopt, list_.folders.size()};
        list_.folders.push_back({status.has_value(), status ? status->device : 0, status ? status->inode : 0,
                                 list_.items.size(), 0, list_.errors.size(), 0, 0});
        if (const int error = folder.list(level.names); error != 0)
            list_.errors.push_back({path_, systemReason(error)});
        if (options_.sortByPath) std::sort(level.names.begin(), level.names.end());
        level.folder.emplace(std::move(folder));
        levels_.push_back(std::move(level));
        // Past the bound, the level that leaves the last kHeldFolders lets its folder go.
        if (levels_.size() > kHeldFolders + 1 && !Anchored(levels_.size() - kHeldFolders - 1))
            levels_[levels_.size() - kHeldFolders - 1].folder.reset();
    }

    // The entry `name` of `folder`, shown as `entry`: listed through the
    // mask, and with -r descended when it is a folder.
    void look(const HeldFolder& folder, const std::string& entry, const std::string& name) {
        const std::optional<FileStatus> own = folder.statusOf(name, false);
        const std::optional<FileStatus> target = own && own->link ? folder.statusOf(name, true) : own;
        // Sub-folders are descended whatever the mask; the mask picks the entries listed.
        if (MatchesMask(name, options_.mask) && passesGlobs(name, options_))
            list_.items.push_back(
                {entry, target && target->regular && IsScannableFile(entry), true, target ? target->size : 0, {}});
        // A real sub-folder, or with -L a link to one.
        const bool dots = name == "." || name == "..";
        const bool descend =
            !dots && own && (own->folder || (options_.follow && own->link && target && target->folder));
        if (!descend) return;
        if (!options_.recursive) {
            list_.leftOut.push_back({entry, list_.items.size(), list_.errors.size()});
            return;
        }
        int error = 0;
        if (std::optional<HeldFolder> child = folder.openChild(name, error)) {
            path_ = entry;
            enter(std::move(*child), name);
        } else {
            list_.errors.push_back({entry, systemReason(error)});
        }
    }

    // The folder of the deepest level, opened again if it was let go: the
    // last kHeldFolders levels one by one, so that the walk back up finds
    // them held, and the levels before them from the nearest one held by
    // paths of their names. Nothing when that fails (said, and the rest of
    // those levels left).
    const HeldFolder* held() {
        const std::size_t top = levels_.size() - 1;
        if (levels_[top].folder) return &*levels_[top].folder;
        std::size_t from = top;
        while (!levels_[from].folder) --from;  // the first level is always held
        const std::size_t window = std::max(from + 1, top >= kHeldFolders ? top + 1 - kHeldFolders : 1);
        for (std::size_t at = from + 1; at <= top;) {
            std::size_t last = at;
            std::string relative = levels_[at].name;
            while (last + 1 < window && relative.size() + levels_[last + 1].name.size() < kLongestRelativePath)
                relative = WithTrailingSeparator(relative) + levels_[++last].name;
            int error = 0;
            std::optional<HeldFolder> again = levels_[from].folder->openChild(relative, error);
            // The folder found again by its names must be the one entered: a
            // folder renamed or replaced meanwhile is not walked in its place.
            const std::optional<FileStatus> now = again ? again->status() : std::nullopt;
            const std::optional<FileStatus>& then = levels_[last].identity;
            const bool replaced = again && then && (!now || now->device != then->device || now->inode != then->inode);
            if (!again || replaced) {
                list_.errors.push_back({path_.substr(0, levels_[last].shown),
                                        replaced ? "moved or replaced while it was listed" : systemReason(error)});
                for (std::size_t left = at; left <= top; ++left) levels_[left].next = levels_[left].names.size();
                return nullptr;
            }
            levels_[last].folder.emplace(std::move(*again));
            if (!Anchored(from) && from < window) levels_[from].folder.reset();
            from = last;
            at = last + 1;
        }
        return &*levels_[top].folder;
    }

    const WalkOptions& options_;
    Visited& visited_;
    WorkList& list_;
    std::vector<Level> levels_;
    std::string path_;  // of the deepest level, as shown; each level's is a start of it
};

}  // namespace

WorkList BuildWorkList(const std::vector<std::string>& inputs, const WalkOptions& options) {
    WorkList list;
    Visited visited;
    for (const std::string& input : inputs) {
        const std::optional<FileStatus> status = input != "-" ? StatusOf(input.c_str()) : std::nullopt;
        int error = 0;
        if (!status || !status->folder)
            list.items.push_back({input, true, false, status ? status->size : 0, {}});
        else if (std::optional<HeldFolder> folder = HeldFolder::Open(input, error))
            TreeWalk(options, visited, list).run(std::move(*folder), input);
        else
            list.errors.push_back({input, systemReason(error)});
    }
    return list;
}

}  // namespace quillmark::search
