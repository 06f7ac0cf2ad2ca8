// Compressed streams and archives, read with libarchive.

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "engine/decode/Walker.h"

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

// What libarchive's callbacks reach.
struct Client {
    Walker* walker;
    Pull* source;
    const SeekSource* seek;
};

la_ssize_t readCallback(archive*, void* data, const void** block) {
    auto* client = static_cast<Client*>(data);
    try {
        const Bytes bytes = client->source->next();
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

// A reader for a compressed stream (its bytes as one raw entry) or for an
// archive, reading `client`'s source. Filters that would run outside
// programs are left out.
ArchiveReader openReader(Kind kind, Client& client) {
    ArchiveReader reader(archive_read_new());
    if (!reader) throw std::bad_alloc();
    archive* a = reader.get();
    if (kind == Kind::Compressed) {
        for (const auto support :
             {archive_read_support_filter_gzip, archive_read_support_filter_bzip2, archive_read_support_filter_xz,
              archive_read_support_filter_zstd, archive_read_support_filter_lz4, archive_read_support_filter_compress,
              archive_read_support_format_raw, archive_read_support_format_empty}) {
            support(a);
        }
    } else {
        for (const auto support :
             {archive_read_support_format_zip, archive_read_support_format_tar, archive_read_support_format_7zip,
              archive_read_support_format_cpio, archive_read_support_format_iso9660}) {
            support(a);
        }
    }
    archive_read_set_read_callback(a, readCallback);
    if (client.seek != nullptr) archive_read_set_seek_callback(a, seekCallback);
    archive_read_set_callback_data(a, &client);
    return reader;
}

// The bytes of the entry an archive reader is at, counted as decoded.
class EntryPull final : public Pull {
public:
    EntryPull(Walker& walker, archive* reader, std::string member)
        : walker_(walker), reader_(reader), member_(std::move(member)) {}
    Bytes next() override {
        if (done_) return {};
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader_, &block, &size, &offset);
        walker_.rethrowSourceError();
        if (status == ARCHIVE_EOF) return done_ = true, Bytes();
        if (status < ARCHIVE_WARN) {
            walker_.report().warning(member_, errorOf(reader_));
            return done_ = true, Bytes();
        }
        walker_.decoded(size);
        if (size == 0) return next();
        return {static_cast<const std::uint8_t*>(block), size};
    }

private:
    Walker& walker_;
    archive* reader_;
    std::string member_;
    bool done_ = false;
};

}  // namespace

void Walker::scanArchive(PeekedPull& peeked, const SeekSource* seek, Kind kind, const std::string& member,
                         unsigned depth) {
    // A source that can seek is read again from its start, so that the
    // reader may seek in it; else the head read ahead is given again.
    Pull* input = &peeked;
    std::optional<FilePull> spooled;
    if (seek != nullptr && *seek && (*seek)(0, SEEK_SET) == 0) {
        peeked.forgetHead();
    } else if (HoldsAt(peeked.head(), 0, k7zSignature)) {
        // 7z keeps its index at the end: the member goes to a temporary file first.
        spooled.emplace(Spool(peeked));
        input = &*spooled;
        seek = &spooled->seeker();
    } else {
        seek = nullptr;
    }

    Client client{this, input, seek};
    const ArchiveReader reader = openReader(kind, client);
    const int opened = archive_read_open1(reader.get());
    rethrowSourceError();
    if (opened != ARCHIVE_OK) {
        report_.warning(member, errorOf(reader.get()));
        return;
    }
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    rethrowSourceError();
    if (kind == Kind::Compressed) {
        // One stream: its bytes are what the file holds, whatever they are.
        if (status == ARCHIVE_OK || status == ARCHIVE_WARN) {
            EntryPull bytes(*this, reader.get(), member);
            walkSource(bytes, nullptr, member, depth + 1, false);
        } else if (status != ARCHIVE_EOF) {
            report_.warning(member, errorOf(reader.get()));
        }
        return;
    }
    for (; status != ARCHIVE_EOF; status = archive_read_next_header(reader.get(), &entry), rethrowSourceError()) {
        if (status < ARCHIVE_WARN) {
            report_.warning(member, errorOf(reader.get()));
            break;
        }
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        const char* name = archive_entry_pathname(entry);
        const std::string path = JoinPlace(member, name != nullptr ? name : "?");
        if (archive_entry_is_encrypted(entry)) {
            report_.warning(path, "skipped: encrypted");
            continue;
        }
        EntryPull bytes(*this, reader.get(), path);
        walkSource(bytes, nullptr, path, depth + 1, false);
    }
}

}  // namespace quillmark::decode
