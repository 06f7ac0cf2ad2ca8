#include "engine/decode/formats/Properties.h"

#include <vector>

#include "engine/decode/formats/Lzfu.h"
#include "engine/decode/walk/RawCover.h"

namespace quillmark::decode {

namespace {

// A compressed RTF body is decompressed in memory.
constexpr std::uint64_t kLargestRtf = 64 << 20;
// The header of a compressed RTF body, before its data.
constexpr std::size_t kRtfHeader = 16;

}  // namespace

void WalkPropertyValue(Walker& walker, Pull& bytes, std::uint64_t size, const std::string& place, unsigned depth,
                       bool compressedRtf) {
    CountedPull counted(walker, bytes);
    if (!compressedRtf || size > kLargestRtf) {
        walker.walkMember(counted, place, depth);
        return;
    }
    std::vector<std::uint8_t> compressed;
    for (Bytes block = counted.next(); !block.empty(); block = counted.next())
        compressed.insert(compressed.end(), block.begin(), block.end());
    std::string rtf;
    std::size_t body = 0;
    if (!DecompressRtf(compressed, rtf, &body)) {
        BytesPull raw{Bytes(compressed)};
        walker.walkMember(raw, place, depth);
        return;
    }
    // The value's header and what follows the body are its own bytes.
    RawCover own(walker.report(), place);
    own.decoded(kRtfHeader, body);
    own.take(compressed);
    walker.decoded(rtf.size());
    BytesPull decompressed(Bytes(reinterpret_cast<const std::uint8_t*>(rtf.data()), rtf.size()));
    walker.keepingTheRest([&] { walker.walkMember(decompressed, place, depth); }, [&] { own.finish(); });
    own.finish();
}

}  // namespace quillmark::decode
