#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/Progress.h"
#include "engine/StringGrid.h"
#include "engine/io/MemoryStream.h"
#include "engine/scan/AddressCheck.h"

namespace quillmark {

// Scans the bytes of `source` for addresses by the window rule and writes one
// line (address, CR LF) per kept address into `result`, in source order.
// `result` is emptied first and left at position 0. Unless the source holds 10
// bytes or fewer, 70 fill bytes are appended to it and its position ends at
// its new end. The gauge gets Progress 0, MaxValue = the size on entry, and
// ends at the padded size; `pump` runs at bounded intervals and may run
// handlers, which must not change `source`: a source that shrinks meanwhile
// raises "Stream read error". Also writes each line into column 0 of `grid`,
// at row `counter` as it grows, while that row exists. Returns the run summary
// for `counter` plus the number of kept addresses. With a `check`, only the
// addresses it keeps are written and counted.
std::string ExtractToGrid(MemoryStream& source, MemoryStream& result, StringGrid& grid, std::uint32_t counter,
                          Gauge& gauge, MessagePump& pump, const AddressCheck* check = nullptr);

// ExtractToGrid without a grid.
std::string ExtractToStream(MemoryStream& source, MemoryStream& result, std::uint32_t counter, Gauge& gauge,
                            MessagePump& pump, const AddressCheck* check = nullptr);

// What LoadAndExtractToStream gives: the run summary and the number of "@"
// bytes in the file.
struct FileExtraction {
    std::string summary;
    std::uint64_t ats = 0;
};

// source.loadFromFile(fileName), CountOccurrences(source, "@") and
// ExtractToStream(source, result, counter, gauge, pump) in one pass, judging
// the bytes while they are fresh from the file: the same source, result and
// summary, and the same count. The gauge moves while the file loads.
// Raises "Cannot open file %s" as loadFromFile does. `chunkSize` is the
// loading piece after which the bytes in are judged.
FileExtraction LoadAndExtractToStream(MemoryStream& source, MemoryStream& result, const std::string& fileName,
                                      std::uint32_t counter, Gauge& gauge, MessagePump& pump,
                                      const AddressCheck* check = nullptr,
                                      std::size_t chunkSize = MemoryStream::kLoadChunk);

// Leaves `source` as LoadAndExtractToStream would leave it for `fileName`,
// without scanning: the file's bytes, followed by the fill bytes unless it
// holds kSizeGuard bytes or fewer. Raises as loadFromFile does.
void LoadAsScanned(MemoryStream& source, const std::string& fileName, const std::function<void()>& afterChunk = {});

// The run summary for a final counter value: "<n>{0}[]".
std::string RunSummaryText(std::uint32_t counter);

// The counter value a run summary reports: the digits between "<" and ">",
// converted as the platform converts text to a number.
std::uint32_t SummaryCount(std::string_view summary);

// True when every byte of `text` is an address character (true when empty).
bool IsAddressText(std::string_view text);

// True when `text` holds `ch` at least once.
bool ContainsChar(char ch, std::string_view text);

// `text` without its last character; empty when it has at most one.
std::string DropLastChar(std::string_view text);

}  // namespace quillmark
