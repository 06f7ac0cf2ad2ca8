#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Options.h"

namespace quillmark::cli {

// One entry of the list a run goes through.
struct WorkItem {
    std::string name;        // as shown and opened; "-" for standard input
    bool scan = true;        // false: listed but skipped, as the folder runs skip it
    bool listed = false;     // found in a folder, not named: opened only if still a regular file
    std::uint64_t size = 0;  // a regular file's size when it was listed
};

struct WorkList {
    std::vector<WorkItem> items;
    std::vector<std::string> errors;  // "PATH: reason" for each folder that could not be read
};

// The inputs expanded into the run's list: a folder becomes its entries
// through the mask, in directory order (with -r, real sub-folders expanded in
// place, and links to folders too with -L, each real folder once); a file or
// "-" stays itself. Entries that are not regular files or fail
// IsScannableFile are kept but marked skipped.
WorkList BuildWorkList(const Options& options);

}  // namespace quillmark::cli
