#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/scan/AddressCheck.h"
#include "engine/scan/AddressRule.h"
#include "engine/scan/Sink.h"
#include "engine/search/OrderedOutput.h"
#include "engine/search/OutputBlock.h"
#include "engine/search/OutputForm.h"

namespace quillmark::search {

// The line that tells of a place inside the input `name` skipped or
// damaged: "NAME!PLACE: reason" (the place's and reason's control bytes
// made visible).
std::string WarningLine(std::string_view name, std::string_view place, std::string_view reason);

// Writes one item's addresses in the run's output form (plain, names, JSON,
// result or gathering lines) into large blocks, handed to an OrderedOutput
// as they fill; keeps the item's counts and warnings in its summary.
class LineFormat final : public ScanSink {
public:
    LineFormat(const OutputForm& form, const AddressCheck* check, const std::string& name, std::size_t index,
               OrderedOutput& output, ItemSummary& summary);

    void address(std::string_view place, std::string_view text, std::uint64_t offset) override;
    void warning(std::string_view place, const std::string& reason, Notice notice) override;
    bool wantsWholeLocalParts() const override { return JudgesWholeLocalParts(check_); }

    // Hands over what is left; what was found before an error is still printed.
    void flush();

private:
    // Output lines gathered in a block, filled in place.
    struct Block {
        OutputBlock bytes;
        // What a new block takes first: an item that filled one block takes whole ones from then on.
        std::size_t firstCapacity = 4096;
        char* room(std::size_t length);
        void append(std::string_view text);
        void push(char c) { *room(1) = c, bytes.grow(1); }
    };
    // Small enough that a file's output reaches the printer while it is scanned,
    // not all at its end, where it would hold up the next file's.
    static constexpr std::size_t kBlockSize = 256 << 10;
    // What a full block takes: the block size and the line that passes it.
    static constexpr std::size_t kFullBlockRoom = kBlockSize + 1024;

    // What goes before each address of `place`: the name, or the JSON object's start.
    std::string leadFor(std::string_view place) const;

    const OutputForm& form_;
    const AddressCheck* check_;
    const std::string& name_;
    std::size_t index_;
    OrderedOutput& output_;
    ItemSummary& summary_;
    Block block_;
    // Decoded places come in runs: the lead is made again only when the place changes.
    std::string place_;
    std::string lead_;
};

inline char* LineFormat::Block::room(std::size_t length) {
    // Blocks start small, since most files give few addresses, and double up to the block size.
    const std::size_t needed = bytes.size() + length;
    if (needed > bytes.capacity())
        bytes.reserve(std::max({needed, std::min(2 * bytes.capacity(), kFullBlockRoom), firstCapacity}));
    return bytes.end();
}

inline void LineFormat::Block::append(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(room(text.size()), text.data(), text.size());
    bytes.grow(text.size());
}

// Defined here, so that the scan that calls it can take it in.
inline void LineFormat::address(std::string_view place, std::string_view text, std::uint64_t offset) {
    if (check_ != nullptr && !check_->keep(text)) return;
    ++summary_.addresses;
    if (form_.format == Format::PerFile) return;
    if (place != place_) place_ = place, lead_ = leadFor(place);
    block_.append(lead_);
    const bool json = form_.format == Format::Json;
    if (json || form_.withOffset) {
        block_.append(std::to_string(offset));
        if (json)
            block_.append(",\"address\":\"");
        else
            block_.push(':');
    }
    copyInPieces(block_.room(text.size() + kCopyPiece), text.data(), text.size());
    block_.bytes.grow(text.size());
    if (json) block_.append("\"}");
    if (form_.format == Format::Result) block_.push('\r');
    block_.push('\n');
    if (block_.bytes.size() >= kBlockSize) {
        flush();
        block_.firstCapacity = kFullBlockRoom;
    }
}

}  // namespace quillmark::search
