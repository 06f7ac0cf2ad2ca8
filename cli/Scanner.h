#pragma once

#include <cstddef>
#include <vector>

#include "cli/DecoderModule.h"
#include "cli/OrderedOutput.h"
#include "cli/OutputForm.h"
#include "cli/WorkList.h"
#include "engine/io/InputFile.h"
#include "engine/scan/AddressCheck.h"

namespace quillmark::cli {

// Looking inside inputs: the decoding module's entry point, and its limits.
struct Decoding {
    QuillmarkLookInside lookInside = nullptr;
    LookInsideLimits limits;
};

// Scans one work item and hands its output to an OrderedOutput in blocks.
// Regular files of a megabyte or more are mapped; the rest is read in pieces.
class Scanner {
public:
    // `outputs`: the files this run writes; an input that is one of them is refused.
    // `check`, when given, decides which addresses are kept; `decoding`,
    // when given, has inputs looked inside.
    Scanner(OutputForm form, std::vector<FileIdentity> outputs, const AddressCheck* check = nullptr,
            const Decoding* decoding = nullptr);

    // Never raises but OutputStopped: an error ends up in the summary.
    ItemSummary scan(const WorkItem& item, std::size_t index, OrderedOutput& output) const;

private:
    OutputForm form_;
    const AddressCheck* check_;
    const Decoding* decoding_;
    std::vector<FileIdentity> outputs_;
};

}  // namespace quillmark::cli
