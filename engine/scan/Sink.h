#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/scan/AddressRule.h"

namespace quillmark {

// Why a place was not read whole: a limit or an encrypted member leaves a
// run's outcome alone; damage (a bad checksum, a cut or undecodable stream)
// makes it fail, as an input that can't be read does.
enum class Notice { Skipped, Damaged };

// Where a scan's findings go, in source order. At least kCopyPiece bytes
// after each address's text may be read (the driver sees to it), so a sink
// may copy it with copyInPieces.
class ScanSink {
public:
    virtual ~ScanSink() = default;
    // An address. `place` names where it lies inside the input: "" for the
    // input's own bytes, else "b.txt", "b.zip!c.txt" or "stream-3";
    // `offset` counts in that place's bytes.
    virtual void address(std::string_view place, std::string_view text, std::uint64_t offset) = 0;
    // Something was skipped or decoding stopped early; what was decoded
    // before was scanned, and the bytes that did not decode as themselves.
    virtual void warning(std::string_view place, const std::string& reason, Notice notice) = 0;
    // Whether addresses come with their whole local part where the window
    // rule cut it at a joiner (wholeLocalPartStart): for sinks that keep only
    // plausible addresses. Asked once, when a scan starts.
    virtual bool wantsWholeLocalParts() const { return false; }
};

// An address kept to be handed on later, with the kCopyPiece bytes past it
// that a sink may read.
class KeptAddress {
public:
    KeptAddress(std::string_view text, std::uint64_t offset)
        : padded_(std::string(text).append(kCopyPiece, '\0')), length_(text.size()), offset_(offset) {}
    std::string_view text() const noexcept { return std::string_view(padded_).substr(0, length_); }
    std::uint64_t offset() const noexcept { return offset_; }
    // The memory it holds.
    std::size_t size() const noexcept { return sizeof *this + padded_.capacity(); }

private:
    std::string padded_;
    std::size_t length_;
    std::uint64_t offset_;
};

}  // namespace quillmark
