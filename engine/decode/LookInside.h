#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillmark {

// Bounds on what one input may make the decoder do.
struct LookInsideLimits {
    unsigned depth = 8;                        // containers inside containers
    std::uint64_t decodedBytes = 16ULL << 30;  // bytes decoded from one input, at every level
    std::uint64_t ratio = 1000;                // decoded bytes per input byte, once past kRatioFloor
};

// Below this many decoded bytes the expansion ratio is not checked: small
// inputs may expand a lot and cost nothing.
inline constexpr std::uint64_t kRatioFloor = 64ULL << 20;

// What a look inside finds.
class LookInsideReport {
public:
    virtual ~LookInsideReport() = default;
    // An address. `member` names where it lies inside the input ("" for the
    // input's own bytes, else "a.zip!b.txt" or "stream-3"); `offset` counts in
    // the innermost decoded bytes; `readable` bytes from `text` on may be read.
    virtual void address(std::string_view member, const char* text, std::size_t length, std::uint64_t offset,
                         std::size_t readable) = 0;
    // Something was skipped or decoding stopped early (a damaged container,
    // an encrypted member, a limit); what was decoded before was scanned.
    virtual void warning(std::string_view member, const std::string& reason) = 0;
};

// Pulls up to `max` bytes of a source; 0 at its end. Raises StreamError.
using ReadSource = std::function<std::size_t(std::uint8_t* into, std::size_t max)>;
// Moves a source's read position as lseek does; -1 when it can't.
using SeekSource = std::function<std::int64_t(std::int64_t offset, int whence)>;

struct LookInsideOutcome {
    // The source holds plain bytes (no compressed stream, archive, PDF or
    // mail): nothing was scanned, for the caller to scan them by a faster path.
    bool plain = false;
    std::uint64_t ats = 0;  // "@" bytes scanned, in every decoded place
};

// Scans what a source holds: a compressed stream as its decompressed bytes;
// each member of an archive (zip and the documents made of it, tar, 7z,
// cpio, iso) as a file of its own, recursively; each Flate stream of a PDF
// apart from the rest of its bytes. Every place is also scanned for UTF-16
// addresses. Memory stays bounded whatever the sizes. `seek`, when given,
// lets the archive readers use an index at the end (zip, 7z). With
// `plainToCaller`, plain bytes are left to the caller (see `plain`), else
// they are scanned here. Raises StreamError when the source can't be read.
LookInsideOutcome LookInside(const ReadSource& read, const SeekSource& seek, std::uint64_t sourceSize,
                             bool plainToCaller, LookInsideReport& report, const LookInsideLimits& limits = {});

}  // namespace quillmark
