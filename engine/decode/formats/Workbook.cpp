// Excel workbook streams (BIFF records): a cell's text lies once in the
// shared-string table (SST), whose strings run on into CONTINUE records when
// the table is longer than one record. A string cut there is joined again:
// at the cut the next record starts with a flags byte of its own that says
// whether the rest is 8-bit or UTF-16, so an address across the cut is found.
#include "engine/decode/formats/Workbook.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/decode/walk/Numbers.h"
#include "engine/decode/walk/RawCover.h"

namespace quillmark::decode {

namespace {

constexpr std::uint16_t kSst = 0x00fc;
constexpr std::uint16_t kContinue = 0x003c;
// The records after it are encrypted: the table is not read.
constexpr std::uint16_t kFilePass = 0x002f;

// The option flags of a string: UTF-16 characters (else 8-bit, their high
// bytes left out), an East Asian phonetic block after the runs (its size in
// 4 bytes), rich-text formatting runs after the characters (their count in 2).
constexpr std::uint8_t kWide = 0x01;
constexpr std::uint8_t kPhonetic = 0x04;
constexpr std::uint8_t kRich = 0x08;

// A stream of records starts with a BOF record: 0x0809 (BIFF8), 0x0409,
// 0x0209 or 0x0009 (the older ones).
bool StartsWithBof(Bytes head) {
    if (head.size() < 4 || head[0] != 0x09) return false;
    return head[1] == 0x08 || head[1] == 0x04 || head[1] == 0x02 || head[1] == 0x00;
}

// The text of the shared strings, read from a workbook stream's records as
// they come: each string whole, its pieces joined, handed on with a line
// feed after it. A string any piece of which is UTF-16 is handed on as
// UTF-16 (little-endian, from an even offset, a UTF-16 line feed after it),
// else as its 8-bit characters, so that each reads as the plain scan reads
// its bytes where they lie. The bytes of each string's characters are
// decoded ranges of the stream once the string is handed on; everything else
// is the stream's own, and so is a string's that a limit stopped.
class SharedStrings final : public Pull {
public:
    SharedStrings(Walker& walker, Pull& stream, RawCover& own) : walker_(walker), stream_(stream), own_(own) {}

    Bytes next() override {
        out_.clear();
        while (out_.empty() && !ended_) {
            const Bytes block = stream_.next();
            if (block.empty()) {
                endTable();
                ended_ = true;
                break;
            }
            own_.take(block);
            for (std::size_t at = 0; at < block.size();) at += step(block.subspan(at));
            own_.settle(settleAt());
        }
        // A limit passed: what was read and not handed on stays the stream's own.
        walker_.decoded(out_.size());
        for (const auto& [begin, end] : ready_) own_.decoded(begin, end);
        ready_.clear();
        handedOn_ += out_.size();
        own_.settle(settleAt());
        return out_;
    }

private:
    enum class Phase { Counts, Head, Chars, Tail };

    // Reads from the start of `bytes`; how many it took.
    std::size_t step(Bytes bytes) {
        if (recordLeft_ == 0) {
            const std::size_t take = std::min(bytes.size(), 4 - headerHave_);
            std::copy_n(bytes.begin(), take, header_ + headerHave_);
            headerHave_ += take;
            position_ += take;
            if (headerHave_ == 4) startRecord();
            return take;
        }
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), recordLeft_));
        const std::size_t took = inTable_ ? tableBytes(bytes.first(length)) : length;
        position_ += took;
        recordLeft_ -= took;
        // The second byte of a UTF-16 character is not in the record: the first is its own.
        if (recordLeft_ == 0) oddByte_.reset();
        return took;
    }

    void startRecord() {
        headerHave_ = 0;
        const auto id = static_cast<unsigned>(LittleEndian<2>(header_));
        recordLeft_ = LittleEndian<2>(header_ + 2);
        if (id == kContinue && inTable_) {
            // Characters go on after a flags byte of the record's own.
            flagsFirst_ = phase_ == Phase::Chars && charsLeft_ > 0;
            return;
        }
        endTable();
        if (id == kFilePass) encrypted_ = true;
        if (id == kSst && !encrypted_) {
            inTable_ = true;
            phase_ = Phase::Counts;
            fieldHave_ = 0;
        }
    }

    // Reads the table's bytes from the start of `bytes`, all in one record; how many it took.
    std::size_t tableBytes(Bytes bytes) {
        switch (phase_) {
            case Phase::Counts:  // the strings' count, all told and unique: 8 bytes
            case Phase::Head: {
                const std::size_t need = phase_ == Phase::Counts ? 8 : headSize();
                const std::size_t take = std::min(bytes.size(), need - fieldHave_);
                std::copy_n(bytes.begin(), take, field_ + fieldHave_);
                fieldHave_ += take;
                if (fieldHave_ == (phase_ == Phase::Counts ? 8 : headSize())) {
                    if (phase_ == Phase::Counts) {
                        fieldHave_ = 0;
                        phase_ = Phase::Head;
                    } else {
                        startString();
                    }
                }
                return take;
            }
            case Phase::Chars:
                return chars(bytes);
            case Phase::Tail: {
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), tailLeft_));
                tailLeft_ -= take;
                if (tailLeft_ == 0) {
                    phase_ = Phase::Head;
                    fieldHave_ = 0;
                }
                return take;
            }
        }
        return bytes.size();
    }

    // The size of the string's header read so far: its count and flags, then the runs' count and the phonetic size.
    std::size_t headSize() const {
        if (fieldHave_ < 3) return 3;
        return 3 + ((field_[2] & kRich) != 0 ? 2 : 0) + ((field_[2] & kPhonetic) != 0 ? 4 : 0);
    }

    void startString() {
        const std::uint8_t flags = field_[2];
        charsLeft_ = static_cast<decltype(charsLeft_)>(LittleEndian<2>(field_));
        std::size_t at = 3;
        tailLeft_ = 0;
        if ((flags & kRich) != 0) {
            tailLeft_ += 4 * LittleEndian<2>(field_ + at);
            at += 2;
        }
        if ((flags & kPhonetic) != 0) tailLeft_ += LittleEndian<4>(field_ + at);
        wide_ = anyWide_ = (flags & kWide) != 0;
        flagsFirst_ = false;
        units_.clear();
        phase_ = Phase::Chars;
        if (charsLeft_ == 0) endChars();
    }

    // Reads characters from the start of `bytes`; how many bytes it took.
    std::size_t chars(Bytes bytes) {
        const std::uint64_t at = position_;
        if (flagsFirst_) {
            flagsFirst_ = false;
            wide_ = (bytes[0] & kWide) != 0;
            anyWide_ = anyWide_ || wide_;
            return 1;
        }
        if (!wide_) {
            const std::size_t take = std::min<std::size_t>(bytes.size(), charsLeft_);
            units_.insert(units_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
            addPiece(at, at + take);
            charsLeft_ -= static_cast<std::uint32_t>(take);
            if (charsLeft_ == 0) endChars();
            return take;
        }
        std::size_t taken = 0;
        if (oddByte_) {
            units_.push_back(static_cast<std::uint16_t>(*oddByte_ | bytes[0] << 8));
            oddByte_.reset();
            addPiece(at - 1, at + 1);
            taken = 1;
            --charsLeft_;
        }
        const std::size_t pairs = std::min<std::size_t>((bytes.size() - taken) / 2, charsLeft_);
        for (std::size_t k = 0; k < pairs; ++k)
            units_.push_back(static_cast<std::uint16_t>(bytes[taken + 2 * k] | bytes[taken + 2 * k + 1] << 8));
        if (pairs > 0) addPiece(at + taken, at + taken + 2 * pairs);
        taken += 2 * pairs;
        charsLeft_ -= static_cast<std::uint32_t>(pairs);
        if (charsLeft_ > 0 && taken < bytes.size()) {
            // Half a character: the rest comes in the next block, or not at all when the record ends here.
            oddByte_ = bytes[taken];
            oddAt_ = at + taken;
            ++taken;
        }
        if (charsLeft_ == 0) endChars();
        return taken;
    }

    void addPiece(std::uint64_t begin, std::uint64_t end) {
        if (!pieces_.empty() && pieces_.back().second == begin)
            pieces_.back().second = end;
        else
            pieces_.emplace_back(begin, end);
    }

    void endChars() {
        handString();
        phase_ = tailLeft_ > 0 ? Phase::Tail : Phase::Head;
        fieldHave_ = 0;
    }

    // The string read so far goes to the text handed on.
    void handString() {
        if (!units_.empty()) {
            if (anyWide_) {
                if ((handedOn_ + out_.size()) % 2 != 0) out_.push_back('\n');
                for (const std::uint16_t unit : units_) {
                    out_.push_back(static_cast<std::uint8_t>(unit));
                    out_.push_back(static_cast<std::uint8_t>(unit >> 8));
                }
                out_.push_back('\n');
                out_.push_back(0);
            } else {
                for (const std::uint16_t unit : units_) out_.push_back(static_cast<std::uint8_t>(unit));
                out_.push_back('\n');
            }
        }
        units_.clear();
        ready_.insert(ready_.end(), pieces_.begin(), pieces_.end());
        pieces_.clear();
        oddByte_.reset();
    }

    // The table ends (another record, or the stream's end): a string it cut is handed on as far as it goes.
    void endTable() {
        if (inTable_ && phase_ == Phase::Chars) handString();
        inTable_ = false;
        flagsFirst_ = false;
        oddByte_.reset();
        pieces_.clear();
    }

    // No decoded range begins before this: the start of what is read and not handed on.
    std::uint64_t settleAt() const {
        std::uint64_t at = position_;
        if (!ready_.empty()) at = std::min(at, ready_.front().first);
        if (!pieces_.empty()) at = std::min(at, pieces_.front().first);
        if (oddByte_) at = std::min(at, oddAt_);
        return at;
    }

    Walker& walker_;
    Pull& stream_;
    RawCover& own_;
    std::vector<std::uint8_t> out_;
    std::uint64_t handedOn_ = 0;  // the text's bytes handed on before out_
    std::uint64_t position_ = 0;  // in the stream
    bool ended_ = false;
    // The record being read.
    std::uint8_t header_[4] = {};
    std::size_t headerHave_ = 0;
    std::uint64_t recordLeft_ = 0;
    bool encrypted_ = false;
    // The table being read.
    bool inTable_ = false;
    Phase phase_ = Phase::Counts;
    std::uint8_t field_[9] = {};
    std::size_t fieldHave_ = 0;
    // The string being read.
    std::uint32_t charsLeft_ = 0;
    std::uint64_t tailLeft_ = 0;
    bool wide_ = false;
    bool anyWide_ = false;
    bool flagsFirst_ = false;  // the record starts with a flags byte before more characters
    std::optional<std::uint8_t> oddByte_;
    std::uint64_t oddAt_ = 0;
    std::vector<std::uint16_t> units_;
    std::vector<ByteRange> pieces_;  // where its characters lie in the stream
    std::vector<ByteRange> ready_;   // where the characters of the strings in out_ lie
};

}  // namespace

bool IsWorkbookStream(std::string_view name) { return name == "Workbook" || name == "Book"; }

void ScanWorkbook(Walker& walker, Pull& stream, const std::string& place, unsigned depth) {
    PeekedPull peeked(stream);
    if (!StartsWithBof(peeked.head())) {
        walker.walkMember(peeked, place, depth);
        return;
    }
    RawCover own(walker.report(), place);
    SharedStrings strings(walker, peeked, own);
    const auto ownRest = [&] { walker.addAts(own.finishFrom(peeked)); };
    walker.keepingTheRest([&] { walker.walkMember(strings, place, depth); }, ownRest);
    ownRest();
}

}  // namespace quillmark::decode
