// A 7z archive's header, read only as far as where its packed data lies;
// the members themselves are read through libarchive.
#include "engine/decode/formats/SevenZip.h"

#include <lzma.h>

#include <algorithm>
#include <optional>

#include "engine/decode/walk/Numbers.h"

namespace quillmark::decode {

namespace {

// Positions and offsets in the archive are counted from the end of this start header, so each one
// has it added before a read or a range.
constexpr std::uint64_t kStartHeader = 32;
// A header past this is not read: its archive is all its own bytes.
constexpr std::uint64_t kLargestHeader = 64 << 20;

// Only the ids that steer the reading are named. ReadPackInfo takes any id other than kEnd and
// kSize for checksums.
enum Property : std::uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kMainStreamsInfo = 0x04,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSize = 0x09,
    kFolder = 0x0b,
    kCodersUnpackSize = 0x0c,
    kEncodedHeader = 0x17,
};

// The header's fields, read front to back; any read past its end fails the whole.
class Fields {
public:
    // The span is not copied, so the header's bytes must outlive this reader.
    explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::uint8_t> byte() {
        if (at_ >= bytes_.size()) return std::nullopt;
        return bytes_[at_++];
    }
    // A number: the first byte's leading ones count the bytes that follow.
    std::optional<std::uint64_t> number() {
        const std::optional<std::uint8_t> first = byte();
        if (!first) return std::nullopt;
        std::uint64_t value = 0;
        std::uint8_t mask = 0x80;
        for (unsigned i = 0; i < 8; ++i, mask >>= 1) {
            // The first clear bit ends the count, and the bits below it are the value's highest.
            // The bytes 0x81 0x02 have one leading one, so 0x02 is the low byte and the 1 left in
            // the first goes above it: 0x102, or 258. A first byte of 0xff has no clear bit, and
            // the eight bytes after it are the whole value.
            if ((*first & mask) == 0) return value | (std::uint64_t{*first & (mask - 1U)} << (8 * i));
            const std::optional<std::uint8_t> next = byte();
            if (!next) return std::nullopt;
            value |= std::uint64_t{*next} << (8 * i);
        }
        return value;
    }
    bool skip(std::uint64_t length) {
        // at_ never passes the end, so the subtraction can't wrap, while at_ + length could with a
        // huge length from the header.
        if (length > bytes_.size() - at_) return false;
        at_ += static_cast<std::size_t>(length);
        return true;
    }
    std::span<const std::uint8_t> take(std::uint64_t length) {
        // An empty span means either a failed read or a length of zero, so callers compare the
        // size they get with the size they asked for.
        if (!skip(length)) return {};
        return bytes_.subspan(at_ - static_cast<std::size_t>(length), static_cast<std::size_t>(length));
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// sizes has every packed stream in archive order. read runs alongside it from the first stream and
// may be shorter, when the folders use fewer streams than there are.
struct Packed {
    std::uint64_t position = 0;  // after the start header
    std::vector<std::uint64_t> sizes;
    // How many of the packed streams the folders read, and for each stream
    // the most of it they read (a stored folder reads no more than it
    // unpacks to): what no folder reads is the archive's own.
    std::vector<std::uint64_t> read;
};

// A folder's packed streams, and when it stores them (one Copy coder) what it unpacks to.
struct Folder {
    std::uint64_t packedStreams = 0;
    std::uint64_t outStreams = 0;
    bool stored = false;
};

// Caps the coders in a folder and the streams of each coder, so the sums in ReadFolder stay small
// and can't overflow.
constexpr std::uint64_t kMostCoders = 64;

// Adds up the coders' streams to learn how many the folder takes from the packed data. Coder
// properties and stream indices are stepped over, since only the counts matter here, but they must
// be read for the next folder to start at the right byte.
std::optional<Folder> ReadFolder(Fields& fields) {
    Folder folder;
    const std::optional<std::uint64_t> coders = fields.number();
    if (!coders || *coders == 0 || *coders > kMostCoders) return std::nullopt;
    std::uint64_t inStreams = 0;
    for (std::uint64_t i = 0; i < *coders; ++i) {
        const std::optional<std::uint8_t> flags = fields.byte();
        // The low four bits give the id's length, 0x10 says that stream counts follow and 0x20
        // that properties do. A coder with either of the top two bits set is refused.
        if (!flags || (*flags & 0xc0) != 0) return std::nullopt;
        const std::span<const std::uint8_t> id = fields.take(*flags & 0x0f);
        if (id.size() != (*flags & 0x0fU)) return std::nullopt;
        std::optional<std::uint64_t> in = 1, out = 1;
        if ((*flags & 0x10) != 0) {
            in = fields.number();
            out = fields.number();
        }
        if (!in || !out || *in > kMostCoders || *out > kMostCoders) return std::nullopt;
        if ((*flags & 0x20) != 0) {
            const std::optional<std::uint64_t> length = fields.number();
            if (!length || !fields.skip(*length)) return std::nullopt;
        }
        inStreams += *in;
        folder.outStreams += *out;
        // True only for a folder's single coder, so a Copy coder chained with others doesn't count
        // as stored.
        folder.stored = *coders == 1 && id.size() == 1 && id[0] == 0;
    }
    if (folder.outStreams == 0) return std::nullopt;
    // Each bind pair feeds one coder's output to another's input, and one output is left over as
    // the folder's result. Inputs that no pair feeds come from packed streams: with 7 inputs and 4
    // outputs there are 3 pairs, so 4 packed streams.
    const std::uint64_t bindPairs = folder.outStreams - 1;
    for (std::uint64_t i = 0; i < 2 * bindPairs; ++i)
        if (!fields.number()) return std::nullopt;
    if (bindPairs > inStreams) return std::nullopt;
    folder.packedStreams = inStreams - bindPairs;
    // The indices of the packed streams are written only when there is more than one.
    if (folder.packedStreams > 1)
        for (std::uint64_t i = 0; i < folder.packedStreams; ++i)
            if (!fields.number()) return std::nullopt;
    return folder;
}

// The folders after PackInfo, and what of the packed streams they read.
bool ReadUnpackInfo(Fields& fields, Packed& packed) {
    const std::optional<std::uint64_t> count = fields.number();
    // A read past the end gives an empty optional, which is unequal to any value, so comparisons
    // like this one also refuse a header that is cut short.
    if (!count || *count > packed.sizes.size() || fields.byte() != 0) return false;
    std::vector<Folder> folders;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::optional<Folder> folder = ReadFolder(fields);
        if (!folder) return false;
        folders.push_back(*folder);
    }
    // The unpacked sizes come after all the folders and not with each one, hence the second loop
    // over the folders kept above.
    if (fields.byte() != kCodersUnpackSize) return false;
    std::size_t stream = 0;
    for (const Folder& folder : folders) {
        std::uint64_t unpacked = 0;
        for (std::uint64_t i = 0; i < folder.outStreams; ++i) {
            const std::optional<std::uint64_t> size = fields.number();
            if (!size) return false;
            unpacked = *size;
        }
        // Folders take the packed streams in order, so stream carries on from one folder to the
        // next. A stored folder that unpacks to 80 bytes from a stream of 100 reads 80, and the
        // other 20 are left to the archive.
        for (std::uint64_t i = 0; i < folder.packedStreams && stream < packed.sizes.size(); ++i, ++stream)
            packed.read.push_back(folder.stored ? std::min(packed.sizes[stream], unpacked) : packed.sizes[stream]);
    }
    return true;
}

// A PackInfo block, its property byte read.
std::optional<Packed> ReadPackInfo(Fields& fields) {
    Packed packed;
    const std::optional<std::uint64_t> position = fields.number();
    const std::optional<std::uint64_t> streams = fields.number();
    // Each size takes at least one header byte, so a larger count can't be true. The bound also
    // keeps 4 * defined below from overflowing.
    if (!position || !streams || *streams > kLargestHeader) return std::nullopt;
    packed.position = *position;
    for (;;) {
        const std::optional<std::uint8_t> property = fields.byte();
        if (!property) return std::nullopt;
        if (*property == kEnd) return packed;
        if (*property == kSize) {
            for (std::uint64_t i = 0; i < *streams; ++i) {
                const std::optional<std::uint64_t> size = fields.number();
                if (!size) return std::nullopt;
                packed.sizes.push_back(*size);
            }
        } else {
            // Checksums: a flag for all, else a bit each, then four bytes each.
            const std::optional<std::uint8_t> all = fields.byte();
            if (!all) return std::nullopt;
            std::uint64_t defined = *streams;
            if (*all == 0) {
                defined = 0;
                // The bits are padded to whole bytes: 10 streams take 2 bytes.
                for (std::uint64_t i = 0; i < (*streams + 7) / 8; ++i) {
                    const std::optional<std::uint8_t> bits = fields.byte();
                    if (!bits) return std::nullopt;
                    defined += static_cast<std::uint64_t>(__builtin_popcount(*bits));
                }
            }
            if (!fields.skip(4 * defined)) return std::nullopt;
        }
    }
}

// The main streams' packing, from a plain header.
std::optional<Packed> MainPacking(std::span<const std::uint8_t> header) {
    Fields fields(header);
    if (fields.byte() != kHeader) return std::nullopt;
    std::optional<std::uint8_t> property = fields.byte();
    if (property == kArchiveProperties) {
        for (;;) {
            const std::optional<std::uint8_t> type = fields.byte();
            if (!type) return std::nullopt;
            if (*type == kEnd) break;
            const std::optional<std::uint64_t> length = fields.number();
            if (!length || !fields.skip(*length)) return std::nullopt;
        }
        property = fields.byte();
    }
    // No main streams: nothing is packed.
    if (property != kMainStreamsInfo) return property ? std::optional(Packed{}) : std::nullopt;
    if (fields.byte() != kPackInfo) return Packed{};
    std::optional<Packed> packed = ReadPackInfo(fields);
    // The operands run left to right and each takes its bytes from fields, so their order is the
    // order of the header's layout.
    if (!packed || fields.byte() != kUnpackInfo || fields.byte() != kFolder || !ReadUnpackInfo(fields, *packed))
        return std::nullopt;
    return packed;
}

// The header that an encoded header packs with LZMA, one coder, one stream.
std::optional<std::vector<std::uint8_t>> UnpackHeader(std::span<const std::uint8_t> encoded, const ReadAt& read,
                                                      std::uint64_t size) {
    Fields fields(encoded);
    if (fields.byte() != kEncodedHeader || fields.byte() != kPackInfo) return std::nullopt;
    const std::optional<Packed> packed = ReadPackInfo(fields);
    if (!packed || packed->sizes.size() != 1 || fields.byte() != kUnpackInfo || fields.byte() != kFolder ||
        fields.number() != 1 || fields.byte() != 0 || fields.number() != 1)
        return std::nullopt;
    const std::optional<std::uint8_t> flags = fields.byte();
    if (!flags || (*flags & 0xdf) != 3) return std::nullopt;  // a simple coder, a 3-byte id, maybe properties
    const std::span<const std::uint8_t> id = fields.take(3);
    if (id.size() != 3 || id[0] != 3 || id[1] != 1 || id[2] != 1) return std::nullopt;  // LZMA
    if ((*flags & 0x20) == 0 || fields.number() != 5) return std::nullopt;
    const std::span<const std::uint8_t> properties = fields.take(5);
    if (properties.size() != 5 || fields.byte() != kCodersUnpackSize) return std::nullopt;
    const std::optional<std::uint64_t> unpacked = fields.number();
    const std::uint64_t begin = kStartHeader + packed->position;
    const std::uint64_t length = packed->sizes[0];
    // Both lengths are checked before anything is allocated from them, and begin is compared with
    // size first so that size - begin can't wrap.
    if (!unpacked || *unpacked > kLargestHeader || length > kLargestHeader || begin > size || length > size - begin)
        return std::nullopt;

    std::vector<std::uint8_t> input(static_cast<std::size_t>(length));
    if (!read(begin, input.data(), input.size())) return std::nullopt;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, properties.data(), properties.size()) != LZMA_OK)
        return std::nullopt;
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret opened = lzma_raw_decoder(&stream, filters);
    // lzma_properties_decode allocated the options with malloc, as no allocator was given. They
    // are freed before the result is checked, so a decoder that fails to open doesn't leak them.
    std::free(filters[0].options);
    if (opened != LZMA_OK) return std::nullopt;
    std::vector<std::uint8_t> header(static_cast<std::size_t>(*unpacked));
    stream.next_in = input.data();
    stream.avail_in = input.size();
    stream.next_out = header.data();
    stream.avail_out = header.size();
    const lzma_ret status = lzma_code(&stream, LZMA_FINISH);
    // Raw LZMA data need not carry an end marker, so LZMA_OK counts as success too, provided that
    // the output is filled to the declared size.
    const bool whole = (status == LZMA_OK || status == LZMA_STREAM_END) && stream.avail_out == 0;
    lzma_end(&stream);
    if (!whole) return std::nullopt;
    return header;
}

}  // namespace

std::vector<ByteRange> SevenZipPacked(const ReadAt& read, std::uint64_t size) {
    std::uint8_t start[kStartHeader];
    if (size < kStartHeader || !read(0, start, sizeof start)) return {};
    const std::uint64_t offset = LittleEndian<8>(start + 12);
    const std::uint64_t length = LittleEndian<8>(start + 20);
    // The offset is checked first, so that the subtraction in the last test can't wrap.
    if (offset > size - kStartHeader || length > kLargestHeader || length > size - kStartHeader - offset) return {};
    std::vector<std::uint8_t> header(static_cast<std::size_t>(length));
    if (!read(kStartHeader + offset, header.data(), header.size())) return {};
    // Unpacked once only: if the result is an encoded header again, MainPacking refuses its first
    // byte and no ranges come back.
    if (!header.empty() && header[0] == kEncodedHeader) {
        std::optional<std::vector<std::uint8_t>> unpacked = UnpackHeader(header, read, size);
        if (!unpacked) return {};
        header = std::move(*unpacked);
    }
    const std::optional<Packed> packed = MainPacking(header);
    if (!packed) return {};
    std::vector<ByteRange> ranges;
    std::uint64_t at = kStartHeader + std::min(packed->position, size);
    for (std::size_t i = 0; i < packed->read.size() && at < size; ++i) {
        const std::uint64_t used = std::min(packed->read[i], size - at);
        if (used > 0) ranges.emplace_back(at, at + used);
        // Moves on by the stream's whole size and not by what was read of it, so an unread tail
        // falls between ranges. With position 0, sizes 100 and 50, and 80 and 50 read, the ranges
        // are 32 to 112 and 132 to 182.
        at += std::min(packed->sizes[i], size - at);
    }
    return ranges;
}

}  // namespace quillmark::decode
