#include "engine/decode/walk/RawCover.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "engine/scan/ByteCount.h"

namespace quillmark::decode {

namespace {

// Decoded ranges this far behind the judged bytes can no longer hold an
// address the scan has yet to hand on: more than its batch and reach.
constexpr std::uint64_t kKeptBehind = 2 * BufferedScan::kDefaultBatch + (64 << 10);

// An "@" this far inside a decoded range, UTF-16 reach and all, gives an
// address that lies within it, which is dropped: such bytes are not scanned.
// Twice the reach, so that what follows a gap left out, judged as a source's
// start, still lies within the range.
constexpr std::uint64_t kScannedInside = 2 * kWideReach;

}  // namespace

RawCover::RawCover(ScanSink& report, std::string place, Ranges ranges, Observer observer)
    : report_(report),
      ranges_(ranges),
      observer_(std::move(observer)),
      outside_(*this),
      scan_(outside_, std::move(place), true) {}

void RawCover::Outside::address(std::string_view place, std::string_view text, std::uint64_t offset) {
    if (!cover_.withinDecoded(offset, text.size())) cover_.report_.address(place, text, offset);
}

bool RawCover::withinDecoded(std::uint64_t offset, std::size_t length) const {
    const auto range = firstRangeAt(offset);
    return range != decoded_.end() && range->first <= offset && offset + length <= range->second;
}

void RawCover::take(Bytes bytes) {
    taken_ += bytes.size();
    if (held_.size() == heldFrom_ && settled_ >= taken_) {
        judge(bytes.data(), bytes.size());
        return;
    }
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    settle(settled_);
}

void RawCover::decoded(std::uint64_t begin, std::uint64_t end) {
    // A range reaches behind the settled bytes only to grow one declared
    // before them: bytes judged as the container's own stay its own.
    assert(begin >= settled_ || end <= begin || withinDecoded(begin, static_cast<std::size_t>(settled_ - begin)));
    // Ranges known first come before the container is read again.
    assert(ranges_ == Ranges::AsRead || taken_ == 0);
    begin = std::max(begin, settled_);
    if (end <= begin) return;
    if (observer_) observer_(begin, end);
    // Ranges that touch are one: an address across their edge lies within.
    auto next = decoded_.lower_bound(begin);
    if (next != decoded_.begin()) {
        const auto before = std::prev(next);
        if (before->second >= begin) {
            begin = before->first;
            end = std::max(end, before->second);
            decoded_.erase(before);
        }
    }
    for (next = decoded_.lower_bound(begin); next != decoded_.end() && next->first <= end; next = decoded_.erase(next))
        end = std::max(end, next->second);
    decoded_[begin] = end;
}

void RawCover::settle(std::uint64_t position) {
    settled_ = std::max(settled_, position);
    const std::uint64_t upTo = std::min(settled_, taken_);
    if (upTo <= judged_) return;
    const auto length = static_cast<std::size_t>(upTo - judged_);
    judge(held_.data() + heldFrom_, length);
    heldFrom_ += length;
    if (heldFrom_ == held_.size()) {
        held_.clear();
        heldFrom_ = 0;
    } else if (heldFrom_ > held_.size() / 2) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(heldFrom_));
        heldFrom_ = 0;
    }
}

RawCover::RangeMap::const_iterator RawCover::firstRangeAt(std::uint64_t offset) const {
    auto range = decoded_.upper_bound(offset);
    if (range != decoded_.begin()) --range;
    return range;
}

void RawCover::judge(const std::uint8_t* bytes, std::size_t length) {
    const std::uint64_t begin = judged_;
    const std::uint64_t end = begin + length;
    // "@" bytes are counted outside the decoded ranges only.
    std::uint64_t at = begin;
    for (auto range = firstRangeAt(begin); at < end; ++range) {
        const bool last = range == decoded_.end() || range->first >= end;
        const std::uint64_t gapEnd = last ? end : std::max(at, range->first);
        ats_ += CountByte(bytes + (at - begin), static_cast<std::size_t>(gapEnd - at), '@');
        if (last) break;
        at = std::max(gapEnd, std::min(end, range->second));
    }
    // Everything is scanned but the insides of long ranges.
    at = begin;
    for (auto range = firstRangeAt(begin); range != decoded_.end() && range->first < end; ++range) {
        if (range->second - range->first <= 2 * kScannedInside) continue;
        const std::uint64_t gapBegin = std::max(at, range->first + kScannedInside);
        const std::uint64_t gapEnd = std::min(end, range->second - kScannedInside);
        if (gapEnd <= gapBegin) continue;
        scan_.push(bytes + (at - begin), static_cast<std::size_t>(gapBegin - at));
        scan_.skip(gapEnd - gapBegin);
        at = gapEnd;
    }
    scan_.push(bytes + (at - begin), static_cast<std::size_t>(end - at));
    judged_ = end;
    while (!decoded_.empty() && decoded_.begin()->second + kKeptBehind < judged_) decoded_.erase(decoded_.begin());
}

std::uint64_t RawCover::takeAll(Pull& bytes) {
    std::uint64_t total = 0;
    for (Bytes block = bytes.next(); !block.empty(); block = bytes.next()) {
        take(block);
        total += block.size();
    }
    return total;
}

std::uint64_t RawCover::finishFrom(Pull& rest) {
    settle(std::numeric_limits<std::uint64_t>::max());
    takeAll(rest);
    return finish();
}

std::uint64_t RawCover::finish() {
    settle(std::numeric_limits<std::uint64_t>::max());
    scan_.finish();
    return ats_;
}

}  // namespace quillmark::decode
