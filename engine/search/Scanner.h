#pragma once

#include <cstddef>
#include <vector>

#include "engine/DecoderWorkers.h"
#include "engine/io/InputFile.h"
#include "engine/scan/AddressCheck.h"
#include "engine/search/OrderedOutput.h"
#include "engine/search/OutputForm.h"
#include "engine/search/WorkList.h"

namespace quillmark::search {

// The searcher: opens one work item, refuses an input that is also an
// output, and scans it the one way files are scanned, into a LineFormat.
class Scanner {
public:
    // `outputs`: the files this run writes; an input that is one of them is refused.
    // `check`, when given, decides which addresses are kept; `decoders`,
    // when given, look inside inputs within `limits`.
    Scanner(OutputForm form, std::vector<FileIdentity> outputs, const AddressCheck* check = nullptr,
            DecoderWorkers* decoders = nullptr, const LookInsideLimits& limits = {});

    // Never raises but OutputStopped: an error ends up in the summary.
    ItemSummary scan(const WorkItem& item, std::size_t index, OrderedOutput& output) const;

private:
    OutputForm form_;
    const AddressCheck* check_;
    DecoderWorkers* decoders_;
    LookInsideLimits limits_;
    std::vector<FileIdentity> outputs_;
};

}  // namespace quillmark::search
