#include "engine/decode/formats/EncodedText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "engine/decode/formats/InOrder.h"
#include "engine/decode/formats/Scans.h"
#include "engine/scan/AddressRule.h"
#include "engine/scan/BufferedScan.h"

namespace quillmark::decode {

namespace {

// One decoded character: its byte (0 for one outside ASCII) and the bytes it was spelled with.
struct Unit {
    std::uint8_t byte;
    std::size_t length;
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A numeric reference "&#64;", "&#x40;" (the ";" may be left out, as
// browsers allow) from text[at], which is "&#".
Unit NumericReference(std::string_view text, std::size_t at) {
    std::size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t digitsFrom = i;
    std::uint32_t value = 0;
    while (i < text.size() && i - digitsFrom < 7) {
        const int digit =
            hex ? HexValue(text[i]) : (std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0' : -1);
        if (digit < 0) break;
        value = value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
        ++i;
    }
    if (i == digitsFrom) return {'&', 1};
    if (i < text.size() && text[i] == ';') ++i;
    return {value < 0x80 ? static_cast<std::uint8_t>(value) : std::uint8_t{0}, i - at};
}

// The value of `count` hex digits from text[at], or -1.
int HexDigits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const int digit = HexValue(text[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The character the reference or escape at text[at] spells, or text[at] itself.
Unit UnitAt(std::string_view text, std::size_t at) {
    const char c = text[at];
    // Script and JSON string escapes: "\u0040", "\x40".
    if (c == '\\' && at + 1 < text.size()) {
        const bool unicode = text[at + 1] == 'u';
        if (unicode || text[at + 1] == 'x') {
            const std::size_t digits = unicode ? 4 : 2;
            if (const int value = HexDigits(text, at + 2, digits); value >= 0)
                return {value < 0x80 ? static_cast<std::uint8_t>(value) : std::uint8_t{0}, 2 + digits};
        }
    }
    if (c == '%' && at + 2 < text.size()) {
        const int high = HexValue(text[at + 1]), low = HexValue(text[at + 2]);
        if (high >= 0 && low >= 0) return {static_cast<std::uint8_t>(high * 16 + low), 3};
    }
    if (c == '&' && at + 1 < text.size()) {
        if (text[at + 1] == '#') return NumericReference(text, at);
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"&commat;", '@'}, {"&period;", '.'}, {"&lowbar;", '_'}};
        for (const auto& [name, byte] : kNamed)
            if (text.substr(at, name.size()) == name) return {static_cast<std::uint8_t>(byte), name.size()};
    }
    return {static_cast<std::uint8_t>(c), 1};
}

// Whether a byte may be part of an address or of a reference or escape
// spelling one of its characters.
bool MaySpell(char c) {
    return isAddressByte(static_cast<std::uint8_t>(c)) || c == '&' || c == '#' || c == ';' || c == '%' || c == '@' ||
           c == '\\';
}

bool StartsEncodedAt(std::string_view text, std::size_t at) {
    const Unit unit = UnitAt(text, at);
    return unit.length > 1 && unit.byte == '@';
}

}  // namespace

void EncodedAddresses::push(std::string_view piece) {
    text_.append(piece);
    if (text_.size() > judged_ + kWindow + kLongestUnit) judgeUpTo(text_.size() - kWindow - kLongestUnit, false);
    // Keep the window before what is left to judge.
    if (judged_ > 2 * kWindow) {
        const std::size_t drop = judged_ - kWindow;
        text_.erase(0, drop);
        textStart_ += drop;
        judged_ -= drop;
        const auto kept = std::lower_bound(origin_.begin(), origin_.end(), textStart_) - origin_.begin();
        decoded_.erase(decoded_.begin(), decoded_.begin() + kept);
        origin_.erase(origin_.begin(), origin_.begin() + kept);
        spelledBefore_.erase(spelledBefore_.begin(), spelledBefore_.begin() + kept);
        cursor_ -= std::min<std::size_t>(cursor_, static_cast<std::size_t>(kept));
    }
}

void EncodedAddresses::finish() { judgeUpTo(text_.size(), true); }

void EncodedAddresses::judgeUpTo(std::size_t end, bool last) {
    const std::string_view text(text_);
    // The next "@", "&", "%" and "\\" from `from` on, found a run at a time.
    const auto next = [&](char c, std::size_t from) {
        const void* found = from < end ? std::memchr(text.data() + from, c, end - from) : nullptr;
        return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : end;
    };
    // The decoded unit that starts at text_[at], if one does.
    // Candidates come in order: the unit of each is looked for from the last one's.
    const auto unitAt = [&](std::size_t at) -> std::optional<std::size_t> {
        decodeAround(at, last);
        const std::uint64_t offset = textStart_ + at;
        if (cursor_ >= origin_.size() || origin_[cursor_] > offset) cursor_ = 0;
        while (cursor_ < origin_.size() && origin_[cursor_] < offset) ++cursor_;
        if (cursor_ == origin_.size() || origin_[cursor_] != offset) return std::nullopt;
        return cursor_;
    };
    std::size_t at = next('@', judged_), amp = next('&', judged_), percent = next('%', judged_),
                backslash = next('\\', judged_);
    while (true) {
        const std::size_t here = std::min({at, amp, percent, backslash});
        if (here >= end) break;
        if (here == at) {
            // An "@" is never inside a reference or an escape: it starts a unit.
            if (const auto unit = unitAt(here)) judge(*unit);
            at = next('@', here + 1);
        } else {
            if (StartsEncodedAt(text, here))
                if (const auto unit = unitAt(here); unit && decoded_[*unit] == '@') judge(*unit);
            if (here == amp) amp = next('&', here + 1);
            if (here == percent) percent = next('%', here + 1);
            if (here == backslash) backslash = next('\\', here + 1);
        }
    }
    judged_ = std::max(judged_, end);
}

// Decodes the run of bytes that may spell an address around text_[at] (and
// the byte that ends it on each side), within the window: going on from the
// units decoded before when the run reaches them, so that a long run costs a
// byte's decoding a byte, and starting again after a gap, so that the text
// between candidates costs nothing.
void EncodedAddresses::decodeAround(std::size_t at, bool last) {
    const std::string_view text(text_);
    const std::size_t lowest = at > kWindow ? at - kWindow : 0, highest = std::min(text.size(), at + kWindow + 1);
    std::size_t i = decodedEnd_ > textStart_ ? static_cast<std::size_t>(decodedEnd_ - textStart_) : 0;
    if (origin_.empty() || i < at) {
        // Back from the "@" to what was decoded, or to where its run starts:
        // after a byte that spells nothing (which starts a unit), or at the
        // window's edge.
        std::size_t from = at;
        const std::size_t floor = origin_.empty() ? lowest : std::max(lowest, i);
        while (from > floor && MaySpell(text[from - 1])) --from;
        if (origin_.empty() || from != i) {
            if (from > lowest) --from;
            decoded_.clear();
            origin_.clear();
            spelledBefore_.clear();
            spelled_ = 0;
            i = from;
        }
    }
    // A unit near the end of what arrived may go on in the next piece.
    const std::size_t whole = last ? text.size() : text.size() - std::min(text.size(), kLongestUnit);
    while (i < highest && i < whole) {
        const std::size_t unitStart = i;
        const Unit unit = UnitAt(text, i);
        decoded_.push_back(unit.byte);
        origin_.push_back(textStart_ + i);
        spelledBefore_.push_back(spelled_);
        spelled_ += unit.length > 1;
        i += unit.length;
        decodedEnd_ = textStart_ + i;
        // The byte that ends the run after the "@" ends the decoding.
        if (unitStart > at && !MaySpell(text[unitStart])) break;
    }
}

void EncodedAddresses::judge(std::size_t unit) {
    // The window holds one unit more than an address reaches on each side,
    // and none spelled beyond the bytes a reach of references spans.
    const std::uint64_t at = origin_[unit];
    if (unitEnd(unit) - at > 1) ++spelledAts_;
    const std::uint64_t lowest = at - std::min<std::uint64_t>(at, kWindow), highest = at + kWindow;
    std::size_t from = unit - std::min(unit, kReach + 1), to = std::min(decoded_.size(), unit + kReach + 2);
    while (origin_[from] < lowest) ++from;
    while (to > unit + 1 && origin_[to - 1] > highest) --to;
    const std::uint64_t rawEnd = unitEnd(to - 1);
    const std::uint32_t spelled = (to < spelledBefore_.size() ? spelledBefore_[to] : spelled_) - spelledBefore_[from];
    // An "@" with no reference or escape near it is the plain scan's alone,
    // and so is one whose plain reading keeps an address.
    if (spelled == 0) return;
    AddressSpan span{};
    const bool plain = decoded_[unit] == '@' && unitEnd(unit) - at == 1;
    if (plain) {
        const auto* raw = reinterpret_cast<const std::uint8_t*>(text_.data() + (origin_[from] - textStart_));
        if (judgeAt(raw, static_cast<std::size_t>(rawEnd - origin_[from]), static_cast<std::size_t>(at - origin_[from]),
                    span))
            return;
    }
    if (!judgeAt(decoded_.data() + from, to - from, unit - from, span)) return;
    // The sink reads up to kCopyPiece bytes past the text.
    std::array<char, 2 * kReach + kCopyPiece> address{};
    std::memcpy(address.data(), decoded_.data() + from + span.begin, span.length);
    report_.address(place_, std::string_view(address.data(), span.length), origin_[from + span.begin]);
}

// A page is scanned as it is, and for the addresses its references spell.
void ScanMarkup(Walker& walker, const Input& input) {
    Pull& bytes = input.bytes;
    const std::string& member = input.member;
    InOrder inOrder(walker.report());
    BufferedScan scan(inOrder, member, true);
    EncodedAddresses encoded(inOrder, member);
    const auto finish = [&] {
        scan.finish();
        encoded.finish();
        inOrder.release(std::numeric_limits<std::uint64_t>::max());
        walker.addAts(scan.ats() + encoded.spelledAts());
    };
    walker.keepingTheRest(
        [&] {
            for (Bytes block = bytes.next(); !block.empty(); block = bytes.next()) {
                scan.push(block.data(), block.size());
                encoded.push({reinterpret_cast<const char*>(block.data()), block.size()});
                scan.judgeHeld();
                // A plain address still to come starts at most two reaches before the end.
                const std::uint64_t plainFrom = scan.bytes() - std::min<std::uint64_t>(scan.bytes(), 2 * kWideReach);
                inOrder.release(std::min(plainFrom, encoded.settled()));
            }
        },
        finish);
    finish();
}

}  // namespace quillmark::decode
