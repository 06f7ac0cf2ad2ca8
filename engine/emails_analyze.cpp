#include "emails_analyze.h"

#include <algorithm>
#include <cstring>

#include "AddressRule.h"

namespace quillmark {

namespace {

// The window keeps the message pump and the gauge moving every this many bytes.
constexpr std::size_t kPumpInterval = 64 * 1024;

constexpr char kLineEnd[] = "\r\n";

// Appends text and CR LF. The source always holds its padding after an
// address, so copying in whole pieces never reads past its end.
void writeLine(MemoryStream& result, const char* text, std::size_t length) {
    std::uint8_t* out = result.prepareWrite(length + 2 * kCopyPiece);
    copyInPieces(out, text, length);
    out[length] = '\r';
    out[length + 1] = '\n';
    result.commitWrite(length + 2);
}

std::string extract(MemoryStream& source, MemoryStream& result, StringGrid* grid,
                    std::uint32_t counter, Gauge& gauge, MessagePump& pump) {
    result.clear();
    gauge.setProgress(0);
    const std::int64_t sizeOnEntry = source.size();
    gauge.setMaxValue(sizeOnEntry);
    if (sizeOnEntry <= kSizeGuard) return RunSummaryText(counter);

    std::uint8_t padding[kPaddingLength];
    std::memset(padding, kFillByte, kPaddingLength);
    source.setPosition(sizeOnEntry);
    source.write(padding, kPaddingLength);
    const std::size_t total = static_cast<std::size_t>(source.size());

    const int gridRows = grid != nullptr ? grid->rowCount() : 0;
    std::string line;
    for (std::size_t blockStart = 0; blockStart < total; blockStart += kPumpInterval) {
        pump.pump();
        if (static_cast<std::size_t>(source.size()) < total) throw StreamError(std::string(kStreamReadError));
        const std::size_t blockEnd = std::min(total, blockStart + kPumpInterval);
        forEachAddress(source.data(), total, blockStart, blockEnd, [&](AddressSpan span) {
            const auto* text = reinterpret_cast<const char*>(source.data()) + span.begin;
            writeLine(result, text, span.length);
            if (grid != nullptr && counter < static_cast<std::uint32_t>(std::max(gridRows, 0))) {
                line.assign(text, span.length).append(kLineEnd);
                grid->setCell(0, static_cast<int>(counter), line);
            }
            ++counter;
        });
        gauge.setProgress(static_cast<std::int64_t>(blockEnd));
    }
    source.setPosition(static_cast<std::int64_t>(total));
    result.setPosition(0);
    return RunSummaryText(counter);
}

}  // namespace

std::string ExtractToGrid(MemoryStream& source, MemoryStream& result, StringGrid& grid,
                          std::uint32_t counter, Gauge& gauge, MessagePump& pump) {
    return extract(source, result, &grid, counter, gauge, pump);
}

std::string ExtractToStream(MemoryStream& source, MemoryStream& result, std::uint32_t counter,
                            Gauge& gauge, MessagePump& pump) {
    return extract(source, result, nullptr, counter, gauge, pump);
}

std::string RunSummaryText(std::uint32_t counter) {
    std::string summary = "<";
    summary.append(std::to_string(counter)).append(">{0}[]");
    return summary;
}

bool IsAddressText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isAddressByte(static_cast<std::uint8_t>(c)); });
}

bool ContainsChar(char ch, std::string_view text) { return text.find(ch) != std::string_view::npos; }

std::string DropLastChar(std::string_view text) {
    return text.size() <= 1 ? std::string() : std::string(text.substr(0, text.size() - 1));
}

bool IsScannableFile(std::string_view fileName) {
#ifdef _WIN32
    constexpr std::string_view kExtensionStops = ".\\/:";
#else
    constexpr std::string_view kExtensionStops = "./";
#endif
    const auto stop = fileName.find_last_of(kExtensionStops);
    if (stop == std::string_view::npos || fileName[stop] != '.') return true;
    std::string extension(fileName.substr(stop));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension != "." && extension != ".db";
}

}  // namespace quillmark
