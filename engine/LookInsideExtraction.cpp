/*
 * Extracts addresses from a file that may hold compressed contents: the opened input goes to a
 * decoder, which reports what it finds to the Extraction that writes result lines and grid rows.
 * As it works, the decoder calls back with the bytes read, and that one callback moves the gauge,
 * runs the pump and notices a stop.
 */
#include "engine/LookInsideExtraction.h"

#include <algorithm>
#include <optional>

#include "engine/DecoderWorkers.h"
#include "engine/Extraction.h"
#include "engine/io/InputFile.h"

namespace quillmark {

FileExtraction LookInsideAndExtract(const std::string& fileName, MemoryStream& result, StringGrid* grid,
                                    std::uint32_t counter, Gauge& gauge, MessagePump& pump, const AddressCheck* check,
                                    std::vector<std::string>& warnings, const LookInsideLimits& limits,
                                    const bool* stopRequested) {
    const auto cannotOpen = [&](const StreamError& error) {
        return StreamError(formatMessage(kCannotOpenFile, fileName), error.reasonOrMessage());
    };
    try {
        const std::optional<InputFile> input = InputFile::open(fileName, false);
        const std::uint64_t size = input->size();
        Extraction run(result, grid, counter, check, &warnings, fileName);
        gauge.setProgress(0);
        gauge.setMaxValue(static_cast<std::int64_t>(size));
        // The gauge follows the bytes read; the pump runs between pieces and while the worker works.
        WorkerDecoder decoder(TheDecoderWorkers(limits.memory), limits, false, [&](std::uint64_t read) {
            // Capped at the size taken on opening, so a file that grows meanwhile can't push the
            // gauge past its maximum.
            gauge.setProgress(static_cast<std::int64_t>(std::min(read, size)));
            pump.pump();
            // Tested right after the pump, whose handlers may have set the flag. LookInsideStopped
            // is no StreamError, so the catch below lets it through.
            if (stopRequested != nullptr && *stopRequested) throw LookInsideStopped{};
        });
        std::uint64_t ats = 0;
        decoder.lookInside(*input, fileName, run, ats);
        gauge.setProgress(static_cast<std::int64_t>(size));
        return {RunSummaryText(run.finish()), ats};
    } catch (const StreamError& error) {
        throw cannotOpen(error);
    }
}

}  // namespace quillmark
