#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decode/walk/Pull.h"
#include "engine/scan/BufferedScan.h"
#include "engine/scan/Sink.h"

namespace quillmark::decode {

// A container's own bytes, scanned as themselves, all of them: its headers,
// names, comments, padding, what follows its end, and whatever failed to
// decode. Only the ranges that decoded are left out, since their bytes are
// reported as what they decode to: an address the plain scan finds in the
// container is reported here unless it lies whole inside such a range. So
// looking inside never finds less than the plain scan, and no byte counts twice.
//
// Bytes come in order, from the container's start. A range is declared
// decoded before the position where it begins is settled; bytes are judged
// only once settled, and held until then. Either the ranges come as the
// container is read (a streamed archive, a compressed stream, a PDF, mail),
// or they are all known first and the container is read again after them
// (an archive read through seeks, an OLE2 file, a 7z archive).
class RawCover {
public:
    enum class Ranges { AsRead, KnownFirst };
    // Told each range declared decoded, for checks of the outermost container.
    using Observer = std::function<void(std::uint64_t begin, std::uint64_t end)>;

    RawCover(ScanSink& report, std::string place, Ranges ranges = Ranges::AsRead, Observer observer = {});

    // The container's next bytes.
    void take(Bytes bytes);
    // Bytes [begin, end) decoded: bytes the decoder read and scanned as what
    // they decode to, never bytes a table only says are there. `begin` is
    // not before the settled position, unless the range grows one declared
    // before it. Ranges that touch are one.
    void decoded(std::uint64_t begin, std::uint64_t end);
    // No decoded range begins before `position`: the bytes before it are judged.
    void settle(std::uint64_t position);
    // Hands on what the settled bytes hold so far, before the caller reports
    // what a member holds: a container's own addresses come in file order.
    void judgeSettled() { scan_.judgeHeld(); }
    // Takes `bytes` to their end; returns how many there were.
    std::uint64_t takeAll(Pull& bytes);
    // The container's last bytes, from `rest`, after every range: judges them
    // all and finishes.
    std::uint64_t finishFrom(Pull& rest);
    // The container ends: what is held is judged. Returns the "@" bytes
    // outside the decoded ranges.
    std::uint64_t finish();

private:
    // Hands on the addresses that start outside the decoded ranges.
    class Outside final : public ScanSink {
    public:
        explicit Outside(RawCover& cover) : cover_(cover) {}
        void address(std::string_view place, std::string_view text, std::uint64_t offset) override;
        void warning(std::string_view place, const std::string& reason, Notice notice) override {
            cover_.report_.warning(place, reason, notice);
        }
        bool wantsWholeLocalParts() const override { return cover_.report_.wantsWholeLocalParts(); }

    private:
        RawCover& cover_;
    };

    // Whether `length` bytes at `offset` lie within one decoded range: an
    // address that runs out of one was cut in what the range decoded to.
    bool withinDecoded(std::uint64_t offset, std::size_t length) const;
    using RangeMap = std::map<std::uint64_t, std::uint64_t>;  // begin -> end
    // The range holding `offset`, else the first after it (or none).
    RangeMap::const_iterator firstRangeAt(std::uint64_t offset) const;
    void judge(const std::uint8_t* bytes, std::size_t length);

    ScanSink& report_;
    const Ranges ranges_;
    const Observer observer_;
    Outside outside_;
    BufferedScan scan_;
    RangeMap decoded_;
    std::vector<std::uint8_t> held_;  // bytes taken, not yet settled
    std::size_t heldFrom_ = 0;        // held_[heldFrom_] lies at judged_
    std::uint64_t judged_ = 0;
    std::uint64_t taken_ = 0;
    std::uint64_t settled_ = 0;
    std::uint64_t ats_ = 0;
};

}  // namespace quillmark::decode
