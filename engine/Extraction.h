#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/StringGrid.h"
#include "engine/io/MemoryStream.h"
#include "engine/io/PrintableName.h"
#include "engine/scan/AddressCheck.h"
#include "engine/scan/AddressRule.h"
#include "engine/scan/Sink.h"

namespace quillmark {

// One window run's output: result lines (address, CR LF), grid rows from the
// counter on, the counter; and, when asked for, "FILE!PLACE: reason" lines
// for what looking inside skipped.
class Extraction final : public ScanSink {
public:
    Extraction(MemoryStream& result, StringGrid* grid, std::uint32_t counter, const AddressCheck* check,
               std::vector<std::string>* warnings = nullptr, std::string fileName = {})
        : result_(result),
          grid_(grid),
          check_(check),
          warnings_(warnings),
          fileName_(std::move(fileName)),
          counter_(counter),
          gridRows_(grid != nullptr ? std::max(grid->rowCount(), 0) : 0) {
        result_.clear();
    }

    void address(std::string_view, std::string_view text, std::uint64_t) override {
        if (check_ != nullptr && !check_->keep(text)) return;
        std::uint8_t* out = result_.prepareWrite(text.size() + 2 * kCopyPiece);
        copyInPieces(out, text.data(), text.size());
        out[text.size()] = '\r';
        out[text.size() + 1] = '\n';
        result_.commitWrite(text.size() + 2);
        if (counter_ < static_cast<std::uint32_t>(gridRows_)) {
            // The cell gets the line just written, CR LF included.
            const std::size_t lineLength = text.size() + 2;
            const auto* line = reinterpret_cast<const char*>(result_.data()) + result_.position() - lineLength;
            grid_->setCell(0, static_cast<int>(counter_), std::string_view(line, lineLength));
        }
        ++counter_;
    }

    bool wantsWholeLocalParts() const override { return JudgesWholeLocalParts(check_); }

    void warning(std::string_view place, const std::string& reason, Notice) override {
        if (warnings_ == nullptr) return;
        std::string line = fileName_;
        if (!place.empty()) line.append(1, '!').append(PrintableName(place));
        warnings_->push_back(line.append(": ").append(PrintableName(reason)));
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
    std::vector<std::string>* warnings_;
    std::string fileName_;
    std::uint32_t counter_;
    int gridRows_;
};

}  // namespace quillmark
