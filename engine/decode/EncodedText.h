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

    // How far around an "@" references are read: kReach characters, each
    // spelled with at most 10 bytes, on each side.
    static constexpr std::size_t kWindow = (kReach + 1) * 10;

private:
    void judgeUpTo(std::size_t end);
    void judge(std::size_t at, bool encoded);

    ScanSink& report_;
    std::string place_;
    std::string text_;                   // the pieces not yet judged, and the reach before them
    std::uint64_t textStart_ = 0;        // the offset of text_[0] in the whole text
    std::size_t judged_ = 0;             // text_ before this index is judged
    std::vector<std::uint8_t> decoded_;  // the window around an "@", decoded
    std::vector<std::size_t> origin_;    // where each decoded byte starts in text_
};

}  // namespace quillmark::decode
