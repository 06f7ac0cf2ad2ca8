#pragma once

#include <cstddef>
#include <vector>

#include "cli/InputFile.h"
#include "cli/Options.h"
#include "cli/OrderedOutput.h"
#include "cli/WorkList.h"

namespace quillmark::cli {

// What the scanner writes for each address.
enum class Format {
    Plain,      // the listing: [name:][offset:]address LF
    Result,     // the window's result lines: address CR LF
    Addresses,  // address LF, for the printer to gather (unique, histogram, workbook)
    CountOnly,  // nothing: the printer prints "@" counts
};

// Scans one work item and hands its output to an OrderedOutput in blocks.
// Regular files of a megabyte or more are mapped; the rest is read in pieces.
class Scanner {
public:
    // `outputs`: the files this run writes; an input that is one of them is refused.
    Scanner(const Options& options, Format format, std::vector<FileIdentity> outputs);

    // Never raises but OutputStopped: an error ends up in the summary.
    ItemSummary scan(const WorkItem& item, std::size_t index, OrderedOutput& output) const;

private:
    const Options& options_;
    Format format_;
    std::vector<FileIdentity> outputs_;
};

}  // namespace quillmark::cli
