// Archives, and the compressed stream Streams.cpp leaves (compress), read
// with libarchive. Its readers say how far they consumed
// their input: what lies between members' data (headers and names), past
// the archive's end, or where a member fails, is scanned as the file's own.

#include <archive.h>
#include <archive_entry.h>

#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "engine/decode/RawCover.h"
#include "engine/decode/Walker.h"
#include "engine/io/StreamError.h"

namespace quillmark::decode {

namespace {

struct ArchiveFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;

std::string errorOf(archive* reader) {
    const char* text = archive_error_string(reader);
    return text != nullptr ? text : "damaged or unsupported contents";
}

// How far a reader consumed its input.
std::uint64_t consumedOf(archive* reader) {
    const la_int64_t bytes = archive_filter_bytes(reader, -1);
    return bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
}

// What libarchive's callbacks reach.
struct Client {
    Walker* walker;
    Pull* source;
    const SeekSource* seek;
    RawCover* cover;  // a streamed input's bytes go to it as they are read
};

la_ssize_t readCallback(archive*, void* data, const void** block) {
    auto* client = static_cast<Client*>(data);
    try {
        const Bytes bytes = client->source->next();
        if (client->cover != nullptr) client->cover->take(bytes);
        *block = bytes.data();
        return static_cast<la_ssize_t>(bytes.size());
    } catch (...) {
        client->walker->holdSourceError(std::current_exception());
        return -1;
    }
}

la_int64_t seekCallback(archive*, void* data, la_int64_t offset, int whence) {
    auto* client = static_cast<Client*>(data);
    return (*client->seek)(offset, whence);
}

// A reader for one compress (.Z) stream (its bytes as one raw entry) or for
// an archive, reading `client`'s source.
ArchiveReader openReader(Compression compression, bool rpm, Client& client) {
    ArchiveReader reader(archive_read_new());
    if (!reader) throw std::bad_alloc();
    archive* a = reader.get();
    if (compression != Compression::None) {
        archive_read_support_filter_compress(a);
        archive_read_support_format_raw(a);
        archive_read_support_format_empty(a);
    } else if (rpm) {
        // An rpm package: its header, then a compressed cpio archive.
        for (const auto support :
             {archive_read_support_filter_rpm, archive_read_support_filter_gzip, archive_read_support_filter_bzip2,
              archive_read_support_filter_xz, archive_read_support_filter_lzma, archive_read_support_filter_zstd})
            support(a);
        archive_read_support_format_cpio(a);
    } else {
        // Only formats our signatures let through; libarchive bids among them.
        for (const auto support :
             {archive_read_support_format_zip, archive_read_support_format_tar, archive_read_support_format_7zip,
              archive_read_support_format_cpio, archive_read_support_format_iso9660, archive_read_support_format_ar,
              archive_read_support_format_rar, archive_read_support_format_rar5, archive_read_support_format_cab,
              archive_read_support_format_lha, archive_read_support_format_xar, archive_read_support_format_warc}) {
            support(a);
        }
    }
    archive_read_set_read_callback(a, readCallback);
    if (client.seek != nullptr) archive_read_set_seek_callback(a, seekCallback);
    archive_read_set_callback_data(a, &client);
    return reader;
}

// The bytes of the entry an archive reader is at, counted as decoded;
// `progress` is told after each block, and once more at the end.
class EntryPull final : public Pull {
public:
    EntryPull(Walker& walker, archive* reader, std::string place, std::function<void(std::uint64_t)> progress)
        : walker_(walker), reader_(reader), place_(std::move(place)), progress_(std::move(progress)) {}
    Bytes next() override {
        while (!done_) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(reader_, &block, &size, &offset);
            walker_.rethrowSourceError();
            if (status == ARCHIVE_EOF || status < ARCHIVE_WARN) done_ = true;
            if (status != ARCHIVE_OK && status != ARCHIVE_EOF) {
                walker_.report().warning(place_, errorOf(reader_), Notice::Damaged);
                damaged_ = true;
            }
            // A reader that failed for good reads nothing more (its next
            // header would be read from freed state): the rest of the file
            // is its own. How far it read is a count it keeps until freed.
            dead_ = status == ARCHIVE_FATAL;
            if (done_) size = 0;
            produced_ += size;
            progress_(produced_);
            walker_.decoded(size);
            if (size > 0) return {static_cast<const std::uint8_t*>(block), size};
        }
        return {};
    }
    bool damaged() const noexcept { return damaged_; }
    bool dead() const noexcept { return dead_; }

private:
    Walker& walker_;
    archive* reader_;
    std::string place_;
    std::function<void(std::uint64_t)> progress_;
    std::uint64_t produced_ = 0;
    bool done_ = false;
    bool damaged_ = false;
    bool dead_ = false;
};

// Where a 7z archive ends, by its start header: its next header's offset
// and size, past the 32 bytes of the start header itself.
std::uint64_t SevenZipEnd(Bytes head) {
    const auto number = [&](std::size_t at) {
        std::uint64_t value = 0;
        for (std::size_t i = 8; i-- > 0;) value = value << 8 | head[at + i];
        return value;
    };
    if (head.size() < 32) return 0;
    const std::uint64_t offset = number(12);
    const std::uint64_t size = number(20);
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max() / 4;
    return offset < kMost && size < kMost ? 32 + offset + size : 0;
}

}  // namespace

void Walker::scanArchive(PeekedPull& peeked, const SeekSource* seek, const std::string& member, unsigned depth) {
    const Compression compression = CompressionOf(peeked.head());
    const bool sevenZip = HoldsAt(peeked.head(), 0, k7zSignature);
    const std::uint64_t sevenZipEnd = sevenZip ? SevenZipEnd(peeked.head()) : 0;
    RawCover cover(report_, member);
    // A source that can seek is read again from its start, so that the
    // reader may seek in it, and once more for the archive's own bytes;
    // else the head read ahead is given again and the bytes go to the cover
    // as the reader reads them.
    Pull* input = &peeked;
    std::optional<FilePull> spooled;
    const SeekSource* again = nullptr;
    if (compression == Compression::None && seek != nullptr && *seek && (*seek)(0, SEEK_SET) == 0) {
        peeked.forgetHead();
        again = seek;
    } else if (sevenZip) {
        // 7z keeps its index at the end: the member goes to a temporary file first.
        CountedPull counted(*this, peeked);
        spooled.emplace(Spool(counted));
        input = &*spooled;
        again = &spooled->seeker();
    }
    const bool streamed = again == nullptr;

    Client client{this, input, again, streamed ? &cover : nullptr};
    const ArchiveReader reader = openReader(compression, HoldsAt(peeked.head(), 0, kRpmSignature), client);
    archive* a = reader.get();
    const int opened = archive_read_open1(a);
    rethrowSourceError();
    bool whole = opened == ARCHIVE_OK;
    if (!whole) report_.warning(member, errorOf(a), Notice::Damaged);
    bool retrying = false;
    std::uint64_t retriedAt = 0;
    for (archive_entry* entry = nullptr; opened == ARCHIVE_OK;) {
        const int status = archive_read_next_header(a, &entry);
        rethrowSourceError();
        if (status == ARCHIVE_EOF) break;
        if (status == ARCHIVE_RETRY) {
            // The reader skips what it can't read to find the next header.
            if (!retrying) report_.warning(member, errorOf(a), Notice::Damaged);
            if (retrying && consumedOf(a) == retriedAt) break;
            retrying = true;
            retriedAt = consumedOf(a);
            whole = false;
            continue;
        }
        retrying = false;
        if (status < ARCHIVE_WARN) {
            report_.warning(member, errorOf(a), Notice::Damaged);
            whole = false;
            break;
        }
        if (status == ARCHIVE_WARN) report_.warning(member, errorOf(a), Notice::Skipped);
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        const char* name = archive_entry_pathname(entry);
        const std::string place = compression != Compression::None ? member : JoinPlace(member, name ? name : "?");
        if (archive_entry_is_encrypted(entry)) {
            report_.warning(place, "skipped: encrypted", Notice::Skipped);
            continue;
        }
        // The entry's data is a decoded range once it gave a byte; 7z packs
        // members together, so its ranges are not the members'.
        const std::uint64_t begin = compression != Compression::None ? 0 : consumedOf(a);
        if (streamed) {
            cover.settle(begin);
            cover.judgeSettled();
        }
        // A WARC record's content lies as it is after its header, and its
        // reader consumes it only when the next header is read.
        const bool storedAfterHeader = (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_WARC;
        EntryPull bytes(*this, a, place, [&](std::uint64_t produced) {
            if (produced == 0 || sevenZip) return;
            const std::uint64_t end = storedAfterHeader ? begin + produced : consumedOf(a);
            cover.decoded(begin, end);
            if (streamed) cover.settle(end);
        });
        walkMember(bytes, place, depth);
        whole = whole && !bytes.damaged();
        if (bytes.dead()) break;
    }

    if (streamed) {
        cover.settle(std::numeric_limits<std::uint64_t>::max());
        for (Bytes block = input->next(); !block.empty(); block = input->next()) cover.take(block);
    } else {
        // A 7z archive read whole is packed data to the end its header names,
        // if the input goes that far; damaged, it is all its own bytes.
        if (sevenZip && whole && static_cast<std::int64_t>(sevenZipEnd) <= (*again)(0, SEEK_END))
            cover.decoded(0, sevenZipEnd);
        if ((*again)(0, SEEK_SET) != 0) throw StreamError(member, "cannot read it again from its start");
        cover.settle(std::numeric_limits<std::uint64_t>::max());
        for (Bytes block = input->next(); !block.empty(); block = input->next()) cover.take(block);
    }
    ats_ += cover.finish();
}

}  // namespace quillmark::decode
