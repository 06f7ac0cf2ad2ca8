#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/scan/Sink.h"

namespace quillmark {

// Bounds on what one input may make the decoder do.
struct LookInsideLimits {
    unsigned depth = 8;                        // containers inside containers
    std::uint64_t decodedBytes = 16ULL << 30;  // bytes decoded from one input, at every level
    std::uint64_t ratio = 1000;                // decoded bytes per input byte, once past ratioFloor
    // Below this many decoded bytes the expansion ratio is not checked:
    // small inputs may expand a lot and cost nothing.
    std::uint64_t ratioFloor = 64ULL << 20;
    // GMime holds a mail header block whole: a file with a longer one is
    // scanned as it is.
    std::uint64_t mailHeaderBlock = 1 << 20;
    // Where decoding runs in worker processes: the time one input may take,
    // and the memory a worker may hold; 0 for no limit.
    std::uint64_t seconds = 60;
    std::uint64_t memory = 1ULL << 30;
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

// One input to look inside.
struct LookInsideSource {
    ReadSource read;
    // When given, the archive readers may use an index at the end (zip, 7z)
    // and read the input again from its start.
    SeekSource seek;
    std::uint64_t size = 0;  // 0 when unknown
    // A regular file's descriptor, which may be read at offsets of its own
    // (a mail file is parsed where it lies); -1 when there is none.
    int descriptor = -1;
    // For checks of the walk: told each range of the source's own bytes
    // that was scanned as what it decodes to instead of as itself.
    std::function<void(std::uint64_t begin, std::uint64_t end)> decodedRange;
};

// Scans what a source holds: a compressed stream as its decompressed bytes;
// each member of an archive (zip and the documents made of it, tar, 7z,
// cpio, iso) as a file of its own, recursively; each Flate stream of a PDF
// and each part of a mail message apart from the rest of its bytes. Every
// byte is scanned once: a container's own bytes (headers, names, comments,
// trailing data, whatever fails to decode) as themselves, the rest as what
// they decode to, so nothing the plain scan finds outside compressed data
// is missed. Every place is also scanned for UTF-16 addresses. Each address
// goes to `report` with its place and its offset in the innermost decoded
// bytes; damage and limits go to it as warnings. Memory stays bounded
// whatever the sizes. With `plainToCaller`, plain bytes are left to the
// caller (see `plain`), else they are scanned here. Raises StreamError when
// the source can't be read.
LookInsideOutcome LookInside(const LookInsideSource& source, bool plainToCaller, ScanSink& report,
                             const LookInsideLimits& limits = {});

}  // namespace quillmark
