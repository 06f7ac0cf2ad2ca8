// Archives, and the compressed streams the codecs leave (compress, an old
// rpm payload's lzma), read with libarchive. Its readers say how far they consumed
// their input: what lies between members' data (headers and names), past
// the archive's end, or where a member fails, is scanned as the file's own.

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/decode/formats/Scans.h"
#include "engine/decode/formats/SevenZip.h"
#include "engine/decode/walk/RawCover.h"
#include "engine/io/StreamError.h"
#include "engine/scan/BufferedScan.h"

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

// A reader for one stream compressed as compress (.Z) or lzma (an old rpm
// payload), its bytes as one raw entry, or for an archive, reading
// `client`'s source.
ArchiveReader openReader(bool rawStream, Client& client) {
    ArchiveReader reader(archive_read_new());
    if (!reader) throw std::bad_alloc();
    archive* a = reader.get();
    if (rawStream) {
        archive_read_support_filter_compress(a);
        archive_read_support_filter_lzma(a);
        archive_read_support_format_raw(a);
        archive_read_support_format_empty(a);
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
        if (walker_.stopped()) return {};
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
            // Counted first: a limit passed before leaves this block's input the file's own.
            walker_.decoded(size);
            progress_(produced_);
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

// What a member's range held in memory costs.
constexpr std::size_t kHeldRange = 64;

// Reads an archive's entries, each a member; false when it was damaged.
bool ReadEntries(Walker& walker, archive* a, RawCover& cover, bool streamed, bool rawStream, const std::string& member,
                 unsigned depth);

}  // namespace

void ScanArchive(Walker& walker, PeekedPull& peeked, const SeekSource* seek, const std::string& member, unsigned depth,
                 bool lzmaStream) {
    const bool rawStream = lzmaStream || CompressionOf(peeked.head()) != Compression::None;
    if (!rawStream && HoldsAt(peeked.head(), 0, kRpmSignature)) {
        ScanRpm(walker, peeked, member, depth);
        return;
    }
    const bool sevenZip = HoldsAt(peeked.head(), 0, k7zSignature);
    // A source that can seek is read again from its start, so that the
    // reader may seek in it, and once more for the archive's own bytes;
    // else the head read ahead is given again and the bytes go to the cover
    // as the reader reads them.
    Pull* input = &peeked;
    std::optional<FilePull> spooled;
    const SeekSource* again = nullptr;
    if (!rawStream && seek != nullptr && *seek && (*seek)(0, SEEK_SET) == 0) {
        peeked.forgetHead();
        again = seek;
    } else if (sevenZip) {
        // 7z keeps its index at the end: the member goes to a temporary file first.
        spooled.emplace(walker.spool(peeked, member));
        input = &*spooled;
        again = &spooled->seeker();
    }
    const bool streamed = again == nullptr;
    RawCover cover(walker.report(), member, streamed ? RawCover::Ranges::AsRead : RawCover::Ranges::KnownFirst,
                   walker.observer(depth));
    // The archive's own bytes, all that the members' ranges leave.
    const auto ownBytes = [&] {
        if (!streamed && (*again)(0, SEEK_SET) != 0)
            throw StreamError(PlaceOf(member), "cannot read it again from its start");
        walker.addAts(cover.finishFrom(*input));
    };

    Client client{&walker, input, again, streamed ? &cover : nullptr};
    const ArchiveReader reader = openReader(rawStream, client);
    archive* a = reader.get();
    bool whole = true;
    walker.keepingTheRest(
        [&] {
            const int opened = archive_read_open1(a);
            walker.rethrowSourceError();
            if (opened != ARCHIVE_OK) {
                // Opening only bids: bytes no reader bids on only look like
                // an archive's head, and are text.
                if (rawStream) walker.report().warning(member, errorOf(a), Notice::Damaged);
                whole = false;
                return;
            }
            whole = ReadEntries(walker, a, cover, streamed, rawStream, member, depth);
        },
        ownBytes);
    // A 7z archive read whole gives its packed data as its members; damaged,
    // it is all its own bytes.
    if (sevenZip && whole) {
        const ReadAt readAt = [&](std::uint64_t offset, std::uint8_t* into, std::size_t length) {
            if ((*again)(static_cast<std::int64_t>(offset), SEEK_SET) != static_cast<std::int64_t>(offset))
                return false;
            for (std::size_t done = 0; done < length;) {
                const Bytes block = input->next();
                if (block.empty()) return false;
                const std::size_t take = std::min(block.size(), length - done);
                std::memcpy(into + done, block.data(), take);
                done += take;
            }
            return true;
        };
        const auto end = (*again)(0, SEEK_END);
        if (end < 0) throw StreamError(PlaceOf(member), "cannot tell its size");
        for (const auto& [begin, stop] : SevenZipPacked(readAt, static_cast<std::uint64_t>(end)))
            cover.decoded(begin, stop);
    }
    ownBytes();
}

namespace {

bool ReadEntries(Walker& walker, archive* a, RawCover& cover, bool streamed, bool rawStream, const std::string& member,
                 unsigned depth) {
    bool whole = true;
    bool retrying = false;
    std::uint64_t retriedAt = 0;
    for (archive_entry* entry = nullptr;;) {
        const int status = archive_read_next_header(a, &entry);
        walker.rethrowSourceError();
        if (status == ARCHIVE_EOF) break;
        if (status == ARCHIVE_RETRY) {
            // The reader skips what it can't read to find the next header.
            if (!retrying) walker.report().warning(member, errorOf(a), Notice::Damaged);
            if (retrying && consumedOf(a) == retriedAt) break;
            retrying = true;
            retriedAt = consumedOf(a);
            whole = false;
            continue;
        }
        retrying = false;
        if (status < ARCHIVE_WARN) {
            walker.report().warning(member, errorOf(a), Notice::Damaged);
            return false;
        }
        if (status == ARCHIVE_WARN) walker.report().warning(member, errorOf(a), Notice::Skipped);
        const bool sevenZip = (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_7ZIP;
        const char* name = archive_entry_pathname(entry);
        const std::string place = rawStream ? member : JoinPlace(member, name ? name : "?");
        // 7z packs a link's target with the members' data: it is read as one.
        const char* target =
            sevenZip && archive_entry_filetype(entry) == AE_IFLNK ? archive_entry_symlink(entry) : nullptr;
        if (target != nullptr) {
            const std::string_view text(target);
            walker.decoded(text.size());
            BytesPull link(Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            walker.walkMember(link, place, depth);
        }
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        if (archive_entry_is_encrypted(entry)) {
            walker.report().warning(place, "skipped: encrypted", Notice::Skipped);
            // Its data was not read: a 7z archive's packed data stays its own.
            whole = false;
            continue;
        }
        // The entry's data is a decoded range once it gave a byte; 7z packs
        // members together, so its ranges are not the members'.
        const std::uint64_t begin = rawStream ? 0 : consumedOf(a);
        if (streamed) {
            cover.settle(begin);
            cover.judgeSettled();
        }
        // Where a member's data lies as it is after its header, it ends
        // where its bytes do: the readers take the padding after it (tar,
        // cpio, ar) or consume it only when the next header is read (WARC).
        const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
        const bool storedAfterHeader = !rawStream && archive_entry_sparse_count(entry) == 0 &&
                                       (format == ARCHIVE_FORMAT_TAR || format == ARCHIVE_FORMAT_CPIO ||
                                        format == ARCHIVE_FORMAT_AR || format == ARCHIVE_FORMAT_WARC);
        EntryPull bytes(walker, a, place, [&](std::uint64_t produced) {
            if (produced == 0 || sevenZip) return;
            const std::uint64_t end = storedAfterHeader ? begin + produced : consumedOf(a);
            cover.decoded(begin, end);
            if (streamed) cover.settle(end);
        });
        walker.walkMember(bytes, place, depth);
        // Read through seeks, each member's range is held until the archive
        // is read again: what it holds counts as decoded, so that the
        // limits bound an archive of millions of members.
        if (!streamed) walker.decoded(kHeldRange);
        whole = whole && !bytes.damaged();
        if (bytes.dead()) return false;
    }
    return whole;
}

}  // namespace

}  // namespace quillmark::decode
