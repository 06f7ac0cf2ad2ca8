/*
 * Scans a large regular file through mapped windows, passing the addresses found to an Extraction
 * with no grid. The file is opened and a plan made first; an empty return at any step tells the
 * caller to load the file instead. Once mapping is under way, a failure is raised as an error,
 * since part of the result may already be written.
 */
#include "engine/MappedExtraction.h"

#include "engine/Extraction.h"
#include "engine/files/FileScan.h"
#include "engine/files/ScanPlan.h"
#include "engine/io/InputFile.h"
#include "engine/scan/AddressRule.h"

namespace quillmark {

std::optional<FileExtraction> MapAndExtractToStream(const std::string& fileName, MemoryStream& result,
                                                    std::uint32_t counter, Gauge& gauge, MessagePump& pump,
                                                    const AddressCheck* check) {
    const std::optional<InputFile> input = [&]() -> std::optional<InputFile> {
        try {
            return InputFile::open(fileName, true);
        } catch (const StreamError&) {
            // Loading it tells why, in its own words.
            return std::nullopt;
        }
    }();
    if (!input) return std::nullopt;
    const std::uint64_t size = input->size();
    const ScanPlan plan = PlanScan({input->regular(), size, false}, ScanAudience::Window);
    if (plan.method != ScanMethod::Map) return std::nullopt;
    // Constructing the run clears `result`, so it waits until the plan has settled on mapping.
    Extraction run(result, nullptr, counter, check);
    gauge.setProgress(0);
    gauge.setMaxValue(static_cast<std::int64_t>(size));
    BasicBufferedScan<Extraction> scan(run, {}, false, plan.piece);
    try {
        const bool mapped = PushByPlan(*input, fileName, plan, scan, [&](std::uint64_t handedOver) {
            gauge.setProgress(static_cast<std::int64_t>(handedOver));
            pump.pump();
        });
        if (!mapped) return std::nullopt;
    } catch (const StreamError& error) {
        // The pump lets only the run's own abandonment through, so this is the mapping's.
        throw StreamError(std::string(kStreamReadError), error.reason());
    }
    // Must come before run.finish(), which rewinds the result and hands out the counter: an
    // address reported only as the scan ends still has to be written and counted.
    scan.finish();
    // Where loading would have left the padded source.
    gauge.setProgress(static_cast<std::int64_t>(size + kPaddingLength));
    return FileExtraction{RunSummaryText(run.finish()), scan.ats()};
}

}  // namespace quillmark
