#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/StringGrid.h"
#include "engine/io/MemoryStream.h"
#include "engine/scan/AddressCheck.h"
#include "engine/scan/AddressRule.h"
#include "engine/scan/ScanCore.h"

namespace quillmark {

// Appends text and CR LF. A loaded source always holds its padding after an
// address, so copying in whole pieces never reads past its end.
inline void writeLine(MemoryStream& result, const char* text, std::size_t length, std::size_t readable) {
    std::uint8_t* out = result.prepareWrite(length + 2 * kCopyPiece);
    if (readable >= length + kCopyPiece)
        copyInPieces(out, text, length);
    else
        std::memcpy(out, text, length);
    out[length] = '\r';
    out[length + 1] = '\n';
    result.commitWrite(length + 2);
}

// One run's output: result lines, grid rows from the counter on, the counter.
class Extraction {
public:
    Extraction(MemoryStream& result, StringGrid* grid, std::uint32_t counter, const AddressCheck* check)
        : result_(result),
          grid_(grid),
          check_(check),
          counter_(counter),
          gridRows_(grid != nullptr ? std::max(grid->rowCount(), 0) : 0) {
        result_.clear();
    }

    // Shows `core` the first `length` bytes of the source, `last` when they are all.
    void judge(ScanCore& core, const MemoryStream& source, std::size_t length, bool last) {
        const auto* data = reinterpret_cast<const char*>(source.data());
        core.feed(source.data(), 0, length, last,
                  [&](AddressSpan span) { add(data + span.begin, span.length, span.length + kCopyPiece); });
    }

    // Keeps an address found; `readable` bytes from `text` on may be read.
    void add(const char* text, std::size_t length, std::size_t readable) {
        if (check_ != nullptr && !check_->keep(std::string_view(text, length))) return;
        writeLine(result_, text, length, readable);
        if (counter_ < static_cast<std::uint32_t>(gridRows_)) {
            // The cell gets the line just written, CR LF included.
            const std::size_t lineLength = length + 2;
            const auto* line = reinterpret_cast<const char*>(result_.data()) + result_.position() - lineLength;
            grid_->setCell(0, static_cast<int>(counter_), std::string_view(line, lineLength));
        }
        ++counter_;
    }

    // Leaves the result at its start; returns the counter for the run summary.
    std::uint32_t finish() {
        result_.setPosition(0);
        return counter_;
    }

private:
    MemoryStream& result_;
    StringGrid* grid_;
    const AddressCheck* check_;
    std::uint32_t counter_;
    int gridRows_;
};

}  // namespace quillmark
