/*
 * Turns addresses reported by a scan into output lines. address() filters, counts and then appends
 * a line to a block; when the block reaches kBlockSize, flush() moves it to the OrderedOutput
 * under the item's index. Warnings go to the summary. The caller must call flush() after the last
 * address, since nothing else sends a block that is not full.
 */
#include "cli/LineFormat.h"

#include <algorithm>
#include <cstring>

#include "engine/scan/AddressRule.h"

namespace quillmark::cli {

namespace {

constexpr std::size_t kBlockSize = 1 << 20;

}  // namespace

// The pointer is good until the next call, which may resize the buffer, and used is left for the
// caller to advance.
char* LineFormat::Block::room(std::size_t length) {
    // Blocks start small, since most files give few addresses, and double up to the block size.
    if (used + length > bytes.size())
        bytes.resize(std::max({used + length, std::min(2 * bytes.size(), kBlockSize + 1024), std::size_t{4096}}));
    return bytes.data() + used;
}

void LineFormat::Block::append(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(room(text.size()), text.data(), text.size());
    used += text.size();
}

LineFormat::LineFormat(const OutputForm& form, const AddressCheck* check, const std::string& name, std::size_t index,
                       OrderedOutput& output, ItemSummary& summary)
    : form_(form), check_(check), name_(name), index_(index), output_(output), summary_(summary), lead_(leadFor({})) {}

std::string LineFormat::leadFor(std::string_view place) const {
    if (form_.format == Format::Json)
        return "{\"file\":" + JsonString(name_) + (place.empty() ? std::string() : ",\"member\":" + JsonString(place)) +
               ",\"offset\":";
    if (!form_.withFileName) return {};
    return (place.empty() ? name_ : name_ + "!" + std::string(place)) + form_.nameEnd;
}

void LineFormat::address(std::string_view place, std::string_view text, std::uint64_t offset) {
    // Checked before counting, so a refused address is in neither the summary nor the output.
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
    // The kCopyPiece spare bytes are asked for but not counted in used, so anything left past the
    // text is overwritten by the next append or cut off by flush().
    copyInPieces(block_.room(text.size() + kCopyPiece), text.data(), text.size());
    block_.used += text.size();
    if (json) block_.append("\"}");
    if (form_.format == Format::Result) block_.push('\r');
    block_.push('\n');
    if (block_.used >= kBlockSize) flush();
}

void LineFormat::warning(std::string_view place, const std::string& reason) {
    summary_.warnings.push_back(name_ + (place.empty() ? "" : "!") + std::string(place) + ": " + reason);
}

void LineFormat::flush() {
    if (block_.used == 0) return;
    block_.bytes.resize(block_.used);
    block_.used = 0;
    output_.push(index_, std::move(block_.bytes));
    block_.bytes = {};
}

}  // namespace quillmark::cli
