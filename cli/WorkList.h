#pragma once

#include <string>
#include <vector>

#include "Options.h"

namespace quillmark::cli {

// One entry of the list a run goes through.
struct WorkItem {
    std::string name;      // as shown and opened; "-" for standard input
    bool scan = true;      // false: listed but skipped, as the folder runs skip it
};

// The inputs expanded into the run's list: a folder becomes its entries
// through the mask, in directory order (sub-folders expanded in place with
// -r, each real folder once); a file or "-" stays itself. Entries that are
// not regular files or fail IsScannableFile are kept but marked skipped.
std::vector<WorkItem> BuildWorkList(const Options& options);

}  // namespace quillmark::cli
