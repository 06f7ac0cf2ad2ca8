#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan/AddressRule.h"
#include "engine/scan/Sink.h"

namespace quillmark::decode {

// Finds, in text handed over piece by piece, the addresses that character
// references (&#64;, &#x40;, &commat;, &period;, &lowbar;) or percent escapes
// (%40, %2E) spell: around each encoded "@", and around each "@" whose
// plain reading keeps no address while the decoded one does. Each is
// reported at the offset of its first byte in the text. Addresses the plain
// reading keeps are left to the plain scan.
class EncodedAddresses {
public:
    EncodedAddresses(ScanSink& report, std::string place) : report_(report), place_(std::move(place)) {}
    void push(std::string_view piece);
    void finish();
    // Offsets below this one are never reported from now on.
    std::uint64_t settled() const noexcept { return textStart_ + judged_ - std::min<std::uint64_t>(judged_, kWindow); }
    // The "@" spelled by references or escapes: the plain scan counts the others.
    std::uint64_t spelledAts() const noexcept { return spelledAts_; }

    // The longest spelling of one character: "&#x", 7 digits and ";".
    static constexpr std::size_t kLongestUnit = 11;
    // How far around an "@" references are read: kReach characters, each
    // spelled with at most kLongestUnit bytes, and one more, on each side.
    static constexpr std::size_t kWindow = (kReach + 1) * kLongestUnit;

private:
    void judgeUpTo(std::size_t end, bool last);
    void decodeAround(std::size_t at, bool last);
    void judge(std::size_t unit);
    // Where the decoded unit `unit` ends in the whole text.
    std::uint64_t unitEnd(std::size_t unit) const {
        return unit + 1 < origin_.size() ? origin_[unit + 1] : decodedEnd_;
    }

    ScanSink& report_;
    std::string place_;
    std::uint64_t spelledAts_ = 0;
    std::string text_;             // the pieces not yet judged, and the reach before them
    std::uint64_t textStart_ = 0;  // the offset of text_[0] in the whole text
    std::size_t judged_ = 0;       // text_ before this index is judged
    // The text decoded, one unit a character, over a run of text_ that
    // grows as it is judged, so that each byte is decoded once: each unit's
    // byte, the offset in the whole text where it starts, and how many of
    // the units before it were spelled with more than one byte.
    std::vector<std::uint8_t> decoded_;
    std::vector<std::uint64_t> origin_;
    std::vector<std::uint32_t> spelledBefore_;
    std::uint32_t spelled_ = 0;     // units spelled with more than one byte, all told
    std::uint64_t decodedEnd_ = 0;  // where the unit after the last decoded one starts
    std::size_t cursor_ = 0;        // the unit of the last candidate looked for
};

}  // namespace quillmark::decode
