// vCard and iCalendar (vCalendar) text, read as Python's vobject reads it:
// inside each object, from its BEGIN:VCARD or BEGIN:VCALENDAR line to the
// END line that closes it, a line folded (a line break, then one space or
// tab) is unfolded, the space or tab dropped (kept in a vCard 2.1 or a
// vCalendar 1.0, which fold only where a blank is, as RFC 822 does), and a value marked
// QUOTED-PRINTABLE (vCard 2.1, vCalendar 1.0) is decoded, a soft line break
// ("=" at a line's end) joining the next line to it. A line that decoding
// changes is a decoded range of the file: its decoded text is scanned in its
// place, each address at the offset of its first byte in the file. Every
// other byte (lines that read as they are, the line breaks between lines,
// text outside the objects, a line too long to hold) is the file's own; and
// the whole file is read for the addresses that character references and
// percent escapes spell, as a page's are (EncodedText.cpp).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decode/formats/EncodedText.h"
#include "engine/decode/formats/InOrder.h"
#include "engine/decode/formats/Scans.h"
#include "engine/decode/walk/RawCover.h"
#include "engine/scan/BufferedScan.h"

namespace quillmark::decode {

namespace {

// A logical line longer than this is scanned as it is: decoding holds one
// whole, with an offset for each of its bytes.
constexpr std::size_t kLongestLine = 1 << 20;

bool Blank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r'; }

// Whether `text` is `word` in any case, then blanks only.
bool IsLine(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(word.size()), text.end(),
                       [](char c) { return Blank(static_cast<std::uint8_t>(c)); });
}

// Whether `text` is a BEGIN or END line, `word` ("BEGIN:", "END:") in any
// case, then a name (letters, digits, "-"), then blanks only.
bool IsMark(std::string_view text, std::string_view word) {
    if (text.size() <= word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
    text.remove_prefix(word.size());
    const auto name = static_cast<std::size_t>(
        std::find_if(text.begin(), text.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-'; }) -
        text.begin());
    return name > 0 && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(name), text.end(),
                                   [](char c) { return Blank(static_cast<std::uint8_t>(c)); });
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Whether a line's name and parameters (before its first ":") mark its value quoted-printable.
bool MarkedQuotedPrintable(std::string_view line) {
    std::string head(line.substr(0, line.find(':')));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return head.find("QUOTED-PRINTABLE") != std::string::npos;
}

// Addresses found in a decoded line, handed on at the file offsets their first bytes come from.
class AtFileOffsets final : public ScanSink {
public:
    AtFileOffsets(ScanSink& out, std::uint64_t base, const std::vector<std::uint32_t>& from)
        : out_(out), base_(base), from_(from) {}
    void address(std::string_view place, std::string_view text, std::uint64_t offset) override {
        out_.address(place, text, base_ + from_[static_cast<std::size_t>(offset)]);
    }
    void warning(std::string_view place, const std::string& reason, Notice notice) override {
        out_.warning(place, reason, notice);
    }
    bool wantsWholeLocalParts() const override { return out_.wantsWholeLocalParts(); }

private:
    ScanSink& out_;
    std::uint64_t base_;
    const std::vector<std::uint32_t>& from_;
};

class Unfolder {
public:
    Unfolder(Walker& walker, const std::string& member, unsigned depth)
        : walker_(walker),
          member_(member),
          inOrder_(walker.report()),
          cover_(inOrder_, member, RawCover::Ranges::AsRead, walker.observer(depth)),
          encoded_(inOrder_, member) {}

    // The file's next bytes.
    void take(Bytes block) {
        cover_.take(block);
        encoded_.push({reinterpret_cast<const char*>(block.data()), block.size()});
        while (!block.empty()) {
            const void* newline = std::memchr(block.data(), '\n', block.size());
            const std::size_t length =
                newline != nullptr
                    ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(newline) - block.data()) + 1
                    : block.size();
            physical(block.first(length));
            block = block.subspan(length);
            if (newline != nullptr) lineEnded();
        }
        settle();
    }

    // The file ends.
    void finish() {
        if (physicalLength_ > 0) lineEnded();
        endLogical();
        if (depth_ > 0)
            walker_.report().warning(member_, "damaged " + object_ + ": it ends before its END line", Notice::Damaged);
        finishOwn();
    }

    // The rest of the file, once decoding stopped: scanned as it is.
    void rest(Pull& bytes) {
        cover_.settle(std::numeric_limits<std::uint64_t>::max());
        for (Bytes block = bytes.next(); !block.empty(); block = bytes.next()) {
            cover_.take(block);
            encoded_.push({reinterpret_cast<const char*>(block.data()), block.size()});
        }
        finishOwn();
    }

private:
    // A line break's position in a logical line's bytes, and whether it folds
    // (the space or tab after it goes) or follows a quoted-printable soft break.
    struct Join {
        std::size_t at;
        std::size_t length;
        bool fold;
    };

    // Bytes of the physical line being read.
    void physical(Bytes bytes) {
        if (physicalLength_ == 0) {
            physicalBegin_ = offset_;
            first_ = bytes[0];
            blank_ = true;
        }
        for (const std::uint8_t c : bytes) {
            blank_ = blank_ && (Blank(c) || c == '\n');
            thirdLast_ = beforeLast_;
            beforeLast_ = last_;
            last_ = c;
        }
        physicalLength_ += bytes.size();
        offset_ += bytes.size();
        if (!decided_) {
            line_.insert(line_.end(), bytes.begin(), bytes.end());
            // Too long to hold: it is not blank, and goes where its first byte says.
            if (line_.size() > kLongestLine) decide();
        }
    }

    // The physical line ended with its line break (or the file's end).
    void lineEnded() {
        if (!decided_) decide();
        std::uint64_t breakLength = 0;
        if (last_ == '\n') breakLength = physicalLength_ >= 2 && beforeLast_ == '\r' ? 2 : 1;
        const std::uint64_t content = physicalLength_ - breakLength;
        // The last byte of the line's content, before its break.
        const std::uint8_t contentLast = breakLength == 0 ? last_ : breakLength == 1 ? beforeLast_ : thirdLast_;
        // The line started or joined the logical line: its content is the logical line's so far.
        if (inLogical_) {
            lastEqualsSign_ = content > 0 && contentLast == '=';
            logicalContentEnd_ = physicalBegin_ + content;
        }
        physicalLength_ = 0;
        decided_ = false;
        line_.clear();
    }

    // Whether the physical line goes on the logical line before it, starts
    // one, or is blank: told by its first byte (and whether it is blank),
    // once it is whole or too long to hold.
    void decide() {
        decided_ = true;
        const bool whole = line_.size() <= kLongestLine;
        const bool blank = whole && blank_;
        if (inLogical_ && !blank && ((quotedPrintable_ && lastEqualsSign_) || first_ == ' ' || first_ == '\t')) {
            const bool fold = !(quotedPrintable_ && lastEqualsSign_);
            if (!overlong_ && whole && logical_.size() + line_.size() <= kLongestLine) {
                // The logical line's bytes so far end with the break before this line.
                joins_.push_back({static_cast<std::size_t>(logicalContentEnd_ - logicalBegin_),
                                  static_cast<std::size_t>(physicalBegin_ - logicalContentEnd_), fold});
                logical_.insert(logical_.end(), line_.begin(), line_.end());
            } else {
                becomeOverlong();
            }
            joined_ = true;
        } else {
            endLogical();
            if (!blank) {
                inLogical_ = true;
                logicalBegin_ = physicalBegin_;
                logical_.assign(line_.begin(), line_.end());
                quotedPrintable_ = MarkedQuotedPrintable(std::string_view(reinterpret_cast<const char*>(line_.data()),
                                                                          std::min<std::size_t>(line_.size(), 4096)));
                if (!whole) becomeOverlong();
            }
        }
        line_.clear();
    }

    void becomeOverlong() {
        overlong_ = true;
        logical_.clear();
        logical_.shrink_to_fit();
    }

    // The logical line being read ends before the physical line now read.
    void endLogical() {
        if (!inLogical_) return;
        inLogical_ = false;
        const bool inside = depth_ > 0;
        if (overlong_) {
            if (inside && (joined_ || quotedPrintable_) && !warnedLong_) {
                walker_.report().warning(
                    member_, "a folded line longer than " + std::to_string(kLongestLine) + " bytes: scanned as it is",
                    Notice::Skipped);
                warnedLong_ = true;
            }
        } else {
            logical_.resize(static_cast<std::size_t>(logicalContentEnd_ - logicalBegin_));
            unfold();
            object(inside);
        }
        overlong_ = false;
        joined_ = false;
        joins_.clear();
        logical_.clear();
        lastEqualsSign_ = false;
    }

    // The logical line's text unfolded, and where each of its bytes lies in the line.
    void unfold() {
        text_.clear();
        from_.clear();
        std::size_t at = 0;
        const auto copy = [&](std::size_t end) {
            for (; at < end && at < logical_.size(); ++at) {
                text_.push_back(static_cast<char>(logical_[at]));
                from_.push_back(static_cast<std::uint32_t>(at));
            }
        };
        for (const Join& join : joins_) {
            copy(join.at);
            at = join.at + join.length;
            if (join.fold) {
                if (!keepFoldBlank_) ++at;
            } else {
                text_.push_back('\n');
                from_.push_back(static_cast<std::uint32_t>(join.at));
            }
        }
        copy(logical_.size());
    }

    // Follows the objects' BEGIN and END lines; decodes the lines inside.
    void object(bool inside) {
        const std::string_view text(text_);
        if (!inside) {
            // As the head is told: after a byte order mark and blanks.
            std::string_view line = text;
            if (line.starts_with("\xef\xbb\xbf")) line.remove_prefix(3);
            line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
            for (const std::string_view kind : {"VCARD", "VCALENDAR"}) {
                if (IsLine(line, "BEGIN:" + std::string(kind))) {
                    depth_ = 1;
                    object_ = kind == "VCARD" ? "vCard" : "iCalendar";
                    keepFoldBlank_ = false;
                }
            }
            return;
        }
        if (depth_ == 1 && IsLine(text, object_ == "vCard" ? "VERSION:2.1" : "VERSION:1.0")) keepFoldBlank_ = true;
        const bool begins = IsMark(text, "BEGIN:");
        const bool ends = IsMark(text, "END:");
        decode();
        if (begins) ++depth_;
        if (ends) --depth_;
    }

    // Scans the line's decoded text in its place when decoding changed it
    // and it may hold an address.
    void decode() {
        if (quotedPrintable_) undoQuotedPrintable();
        if (joins_.empty() && text_.size() == logical_.size()) return;
        if (text_.find('@') == std::string::npos) return;
        walker_.decoded(text_.size());
        AtFileOffsets placed(inOrder_, logicalBegin_, from_);
        BufferedScan scan(placed, member_, true, BufferedScan::kDefaultBatch, &buffer_);
        scan.push(reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size());
        scan.finish();
        walker_.addAts(scan.ats());
        cover_.decoded(logicalBegin_, logicalContentEnd_);
    }

    // The value (after the first ":" outside quotes): "=XX" is a byte, "="
    // before a soft break goes with it; anything else stays as it is.
    void undoQuotedPrintable() {
        std::size_t value = 0;
        for (bool quoted = false; value < text_.size(); ++value) {
            if (text_[value] == '"') quoted = !quoted;
            if (text_[value] == ':' && !quoted) break;
        }
        std::size_t out = value;
        for (std::size_t i = value; i < text_.size();) {
            if (text_[i] == '=' && i + 1 < text_.size() && text_[i + 1] == '\n') {
                i += 2;
                continue;
            }
            if (text_[i] == '=' && i + 2 < text_.size() && HexValue(text_[i + 1]) >= 0 && HexValue(text_[i + 2]) >= 0) {
                text_[out] = static_cast<char>(HexValue(text_[i + 1]) * 16 + HexValue(text_[i + 2]));
                from_[out++] = from_[i];
                i += 3;
                continue;
            }
            text_[out] = text_[i];
            from_[out++] = from_[i++];
        }
        text_.resize(out);
        from_.resize(out);
    }

    // No range that may still be declared decoded starts before what is
    // settled. The file's own addresses before it are handed on, and the
    // decoded lines' before them.
    void settle() {
        std::uint64_t position = offset_;
        if (physicalLength_ > 0 && !decided_) position = physicalBegin_;
        if (inLogical_ && !overlong_) position = std::min(position, logicalBegin_);
        cover_.settle(position);
        cover_.judgeSettled();
        // An address of the file's own still to come starts at most two reaches before.
        const std::uint64_t reach = 2 * kWideReach + 1;
        inOrder_.release(std::min(position - std::min(position, reach), encoded_.settled()));
    }

    void finishOwn() {
        walker_.addAts(cover_.finish());
        encoded_.finish();
        walker_.addAts(encoded_.spelledAts());
        inOrder_.release(std::numeric_limits<std::uint64_t>::max());
    }

    Walker& walker_;
    const std::string& member_;
    InOrder inOrder_;
    RawCover cover_;
    EncodedAddresses encoded_;
    ScanBuffer buffer_;
    std::uint64_t offset_ = 0;  // the file's bytes read so far

    // The physical line being read: where it starts, its length so far, its
    // first byte, whether it is blank so far, its last three bytes, and its
    // bytes while it is not decided.
    std::uint64_t physicalBegin_ = 0;
    std::uint64_t physicalLength_ = 0;
    std::uint8_t first_ = 0;
    bool blank_ = true;
    std::uint8_t last_ = 0;
    std::uint8_t beforeLast_ = 0;
    std::uint8_t thirdLast_ = 0;
    bool decided_ = false;
    std::vector<std::uint8_t> line_;

    // The logical line being read: where it starts, where its content ends
    // so far, its bytes from its start (the breaks within it too), its joins.
    bool inLogical_ = false;
    std::uint64_t logicalBegin_ = 0;
    std::uint64_t logicalContentEnd_ = 0;
    std::vector<std::uint8_t> logical_;
    std::vector<Join> joins_;
    bool joined_ = false;
    bool overlong_ = false;
    bool quotedPrintable_ = false;
    bool lastEqualsSign_ = false;
    bool warnedLong_ = false;

    // Its text unfolded and decoded, and where each byte of it lies in the line.
    std::string text_;
    std::vector<std::uint32_t> from_;

    unsigned depth_ = 0;  // objects open
    std::string object_;
    bool keepFoldBlank_ = false;  // the object is a vCard 2.1 or a vCalendar 1.0
};

}  // namespace

void ScanCardOrCalendar(Walker& walker, const Input& input) {
    Pull& bytes = input.bytes;
    Unfolder unfolder(walker, input.member, input.depth);
    walker.keepingTheRest(
        [&] {
            for (Bytes block = bytes.next(); !block.empty(); block = bytes.next()) unfolder.take(block);
        },
        [&] { unfolder.rest(bytes); });
    unfolder.finish();
}

}  // namespace quillmark::decode
