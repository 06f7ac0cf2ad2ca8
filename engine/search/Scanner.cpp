/*
 * Scans one work item and turns what goes wrong into text in its summary. Addresses flow through a
 * LineFormat into the ordered output, while that LineFormat counts them in the same summary that
 * is returned at the end.
 */
#include "engine/search/Scanner.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "engine/files/FileScan.h"
#include "engine/search/LineFormat.h"

namespace quillmark::search {

Scanner::Scanner(OutputForm form, std::vector<FileIdentity> outputs, const AddressCheck* check,
                 DecoderWorkers* decoders, const LookInsideLimits& limits)
    : form_(form), check_(check), decoders_(decoders), limits_(limits), outputs_(std::move(outputs)) {}

ItemSummary Scanner::scan(const WorkItem& item, std::size_t index, OrderedOutput& output) const {
    ItemSummary summary;
    LineFormat lines(form_, check_, item.name, index, output, summary);
    try {
        if (item.scan) {
            const std::string& path = item.opened.empty() ? item.name : item.opened;
            if (const std::optional<InputFile> input = InputFile::open(path, item.listed)) {
                // Only regular files are compared with the outputs; another kind of input is
                // scanned even when it is also written to.
                if (input->regular() &&
                    std::find(outputs_.begin(), outputs_.end(), input->identity()) != outputs_.end())
                    throw StreamError(item.name, "input file is also the output");
                std::optional<WorkerDecoder> decoder;
                if (decoders_ != nullptr) decoder.emplace(*decoders_, limits_);
                // Set only when the scan returns: after an error ats stays 0, though the addresses
                // counted so far remain.
                summary.ats =
                    ScanInputFile(*input, item.name, ScanAudience::Printer, lines, decoder ? &*decoder : nullptr);
            }
        }
    } catch (const StreamError& error) {
        summary.error = error.reasonOrMessage();
    } catch (const std::bad_alloc&) {
        summary.error = "out of memory";
    } catch (const std::exception& error) {
        summary.error = error.what();
    }
    try {
        // Runs after a failed scan too, so lines still in the block are not lost. OutputStopped is
        // not a std::exception, so it passes every handler here and reaches the worker.
        lines.flush();
    } catch (const std::bad_alloc&) {
        summary.error = "out of memory";
    }
    return summary;
}

}  // namespace quillmark::search
