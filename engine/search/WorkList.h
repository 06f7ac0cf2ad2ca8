#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmark::search {

// How folders are listed (quillmark-scan's --mask, --include, --exclude,
// --sort=path, -r and -L).
struct WalkOptions {
    std::string mask = "*.*";           // "*" and "?", any case
    std::vector<std::string> includes;  // globs a folder entry's name must match one of
    std::vector<std::string> excludes;  // globs no folder entry's name may match
    bool sortByPath = false;            // folder entries sorted by name, not in directory order
    bool recursive = false;
    bool follow = false;  // -r also descends into links to folders
};

// One entry of the list a run goes through.
struct WorkItem {
    std::string name;        // as shown and opened; "-" for standard input
    bool scan = true;        // false: listed but skipped, as the folder runs skip it
    bool listed = false;     // found in a folder, not named: opened only if still a regular file
    std::uint64_t size = 0;  // a regular file's size when it was listed
    std::string opened;      // where it is opened when not at `name` ("")
};

// A folder that could not be read.
struct FolderError {
    std::string path;  // as shown
    std::string reason;
    std::string line() const { return path + ": " + reason; }
};

// A folder the walk entered, and the stretch of the list its tree fills:
// what a caller joining walks made apart needs to keep each real folder once.
struct FolderSpan {
    bool known = false;  // whether its identity could be read; one that could not is never a repeat
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::size_t items = 0, itemsEnd = 0;    // its entries and those of the folders below it
    std::size_t errors = 0, errorsEnd = 0;  // the errors met there
    std::size_t spansEnd = 0;               // the folders below it follow it in `folders`, up to here
};

// A sub-folder a walk without -r passed by that -r would have descended
// into, and where in the list its tree would have gone.
struct FolderLeftOut {
    std::string name;  // as shown
    std::size_t items = 0;
    std::size_t errors = 0;
};

struct WorkList {
    std::vector<WorkItem> items;
    std::vector<FolderError> errors;  // each folder that could not be read
    std::vector<FolderSpan> folders;  // in the order they were entered
    std::vector<FolderLeftOut> leftOut;
};

// The inputs expanded into the run's list: a folder becomes its entries
// through the mask, in directory order (with -r, real sub-folders expanded in
// place, and links to folders too with -L, each real folder once); a file or
// "-" stays itself. Entries that are not regular files or fail
// IsScannableFile are kept but marked skipped.
WorkList BuildWorkList(const std::vector<std::string>& inputs, const WalkOptions& options);

}  // namespace quillmark::search
