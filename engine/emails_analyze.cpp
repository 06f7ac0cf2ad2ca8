/*
 * Runs one scan for addresses over a source and returns the count as summary text. extract scans a
 * stream already in memory, pumping messages between steps, while LoadAndExtractToStream scans
 * chunks as they are loaded. Both append padding to a source above kSizeGuard, so it ends up
 * longer than its contents. The scan is finished before the Extraction, whose finish() gives the
 * count.
 */
#include "engine/emails_analyze.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/Extraction.h"
#include "engine/Stream_Analuseur.h"
#include "engine/TextToInt.h"
#include "engine/scan/AddressRule.h"
#include "engine/scan/BufferedScan.h"
#include "platform/Files.h"

namespace quillmark {

namespace {

// The window keeps the message pump and the gauge moving every this many bytes.
constexpr std::size_t kPumpInterval = 64 * 1024;

void appendPadding(MemoryStream& source) {
    std::uint8_t padding[kPaddingLength];
    std::memset(padding, kFillByte, kPaddingLength);
    source.setPosition(source.size());
    source.write(padding, kPaddingLength);
}

std::string extract(MemoryStream& source, MemoryStream& result, StringGrid* grid, std::uint32_t counter, Gauge& gauge,
                    MessagePump& pump, const AddressCheck* check) {
    Extraction run(result, grid, counter, check);
    gauge.setProgress(0);
    const std::int64_t sizeOnEntry = source.size();
    gauge.setMaxValue(sizeOnEntry);
    if (sizeOnEntry <= kSizeGuard) return RunSummaryText(run.finish());

    appendPadding(source);
    // Taken after the padding was added, so the scan covers it too.
    const std::size_t total = static_cast<std::size_t>(source.size());
    BasicBufferedScan<Extraction> scan(run);
    for (std::size_t blockStart = 0; blockStart < total; blockStart += kPumpInterval) {
        pump.pump();
        // The pump may run code that changes the source. A shrunken one would be read past its
        // end, and data() is fetched anew for each block in case the buffer moved.
        if (static_cast<std::size_t>(source.size()) < total) throw StreamError(std::string(kStreamReadError));
        // For 150,000 bytes the blocks end at 65,536, 131,072 and 150,000.
        const std::size_t blockEnd = std::min(total, blockStart + kPumpInterval);
        scan.push(source.data() + blockStart, blockEnd - blockStart);
        gauge.setProgress(static_cast<std::int64_t>(blockEnd));
    }
    scan.finish();
    source.setPosition(static_cast<std::int64_t>(total));
    return RunSummaryText(run.finish());
}

}  // namespace

std::string ExtractToGrid(MemoryStream& source, MemoryStream& result, StringGrid& grid, std::uint32_t counter,
                          Gauge& gauge, MessagePump& pump, const AddressCheck* check) {
    return extract(source, result, &grid, counter, gauge, pump, check);
}

std::string ExtractToStream(MemoryStream& source, MemoryStream& result, std::uint32_t counter, Gauge& gauge,
                            MessagePump& pump, const AddressCheck* check) {
    return extract(source, result, nullptr, counter, gauge, pump, check);
}

FileExtraction LoadAndExtractToStream(MemoryStream& source, MemoryStream& result, const std::string& fileName,
                                      std::uint32_t counter, Gauge& gauge, MessagePump& pump, const AddressCheck* check,
                                      std::size_t chunkSize) {
    Extraction run(result, nullptr, counter, check);
    gauge.setProgress(0);
    std::error_code unknownSize;
    const auto expectedSize = std::filesystem::file_size(FileSystemPath(fileName), unknownSize);
    // This size only sets the gauge: when it can't be told, the maximum is 0 and loading goes on.
    // The loaded size replaces it below.
    gauge.setMaxValue(unknownSize ? 0 : static_cast<std::int64_t>(expectedSize));
    BasicBufferedScan<Extraction> scan(run);
    // The bytes are judged while they are fresh from the file.
    const auto pushNew = [&] {
        const auto loaded = static_cast<std::size_t>(source.size());
        // scan.bytes() is how many bytes were pushed before: with 600 of 1,000 loaded bytes
        // scanned, this pushes 400 from offset 600, so none goes in twice.
        scan.push(source.data() + scan.bytes(), loaded - static_cast<std::size_t>(scan.bytes()));
    };
    source.loadFromFile(
        fileName,
        [&] {
            pushNew();
            gauge.setProgress(source.size());
            pump.pump();
        },
        chunkSize);
    const std::int64_t size = source.size();
    gauge.setMaxValue(size);
    // A source of kSizeGuard bytes or fewer is counted, not scanned, and gets no padding.
    const bool scanned = size > kSizeGuard;
    if (scanned) appendPadding(source);
    // Pushes the padding and whatever was loaded since the last callback, which must happen before
    // scan.finish().
    pushNew();
    scan.finish();
    gauge.setProgress(scanned ? source.size() : 0);
    return {RunSummaryText(run.finish()), scan.ats()};
}

// Leaves in `source` what LoadAndExtractToStream would, padding included, but without scanning.
void LoadAsScanned(MemoryStream& source, const std::string& fileName, const std::function<void()>& afterChunk) {
    source.loadFromFile(fileName, afterChunk);
    if (source.size() > kSizeGuard) appendPadding(source);
}

// A count of 12 gives "<12>{0}[]". SummaryCount reads the number back from between the angle
// brackets, so the two must change together.
std::string RunSummaryText(std::uint32_t counter) {
    std::string summary = "<";
    summary.append(std::to_string(counter)).append(">{0}[]");
    return summary;
}

std::uint32_t SummaryCount(std::string_view summary) {
    return static_cast<std::uint32_t>(StrToInt(TextBetween('<', '>', summary)));
}

// True for empty text. The cast keeps bytes from 0x80 up from being negative where char is signed.
bool IsAddressText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return isAddressByte(static_cast<std::uint8_t>(c)); });
}

bool ContainsChar(char ch, std::string_view text) { return text.find(ch) != std::string_view::npos; }

// Drops one byte, not one UTF-8 character: "abc" gives "ab". The size test also keeps size() - 1
// from wrapping around on empty text.
std::string DropLastChar(std::string_view text) {
    return text.size() <= 1 ? std::string() : std::string(text.substr(0, text.size() - 1));
}

}  // namespace quillmark
