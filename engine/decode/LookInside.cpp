#include "engine/decode/LookInside.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/decode/MailParts.h"
#include "engine/io/MemoryStream.h"
#include "engine/scan/BufferedScan.h"

namespace quillmark {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Hands addresses on with their offsets moved, for a scan of bytes that lie
// elsewhere in the place they are reported in.
class ShiftedSink final : public ScanSink {
public:
    ShiftedSink(ScanSink& to, std::function<std::uint64_t(std::uint64_t)> shift) : to_(to), shift_(std::move(shift)) {}
    void address(std::string_view place, std::string_view text, std::uint64_t offset) override {
        to_.address(place, text, shift_(offset));
    }
    void warning(std::string_view place, const std::string& reason) override { to_.warning(place, reason); }

private:
    ScanSink& to_;
    std::function<std::uint64_t(std::uint64_t)> shift_;
};

// A source of decoded bytes, a block at a time; an empty block at the end.
class Pull {
public:
    virtual ~Pull() = default;
    virtual Bytes next() = 0;
};

// Decoding stopped: a limit was reached. Unwinds to the input's walk.
struct Stopped {};

// Plain bytes' first block is read ahead to tell what they are, then given again.
class PeekedPull final : public Pull {
public:
    explicit PeekedPull(Pull& source) : source_(source) {
        while (head_.size() < kHead) {
            const Bytes block = source_.next();
            if (block.empty()) break;
            head_.insert(head_.end(), block.begin(), block.end());
        }
    }
    Bytes head() const { return head_; }
    // The head is not to be given again: the source was rewound.
    void forgetHead() { headGiven_ = true; }
    Bytes next() override {
        if (!headGiven_) {
            headGiven_ = true;
            if (!head_.empty()) return head_;
        }
        return source_.next();
    }

private:
    // Enough for the signature of an ISO 9660 image, the deepest one.
    static constexpr std::size_t kHead = 40 << 10;
    Pull& source_;
    std::vector<std::uint8_t> head_;
    bool headGiven_ = false;
};

bool startsWithin(Bytes head, std::string_view signature, std::size_t within) {
    const std::size_t limit = std::min(head.size(), within + signature.size());
    const auto* begin = reinterpret_cast<const char*>(head.data());
    return std::string_view(begin, limit).find(signature) != std::string_view::npos;
}

bool holdsAt(Bytes head, std::size_t offset, std::string_view signature) {
    return head.size() >= offset + signature.size() &&
           std::memcmp(head.data() + offset, signature.data(), signature.size()) == 0;
}

enum class Kind { Plain, Compressed, Archive, Pdf, Mail };

constexpr std::string_view k7zSignature("7z\xbc\xaf\x27\x1c", 6);

// Whether bytes start as a mail message does: an mbox "From " line or none,
// then header lines up to a blank one, among them a MIME header.
bool LooksLikeMail(Bytes head) {
    std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    if (text.starts_with("From ")) text.remove_prefix(std::min(text.find('\n'), text.size() - 1) + 1);
    bool mime = false;
    std::size_t fields = 0;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) break;
        if (line[0] == ' ' || line[0] == '\t') {
            if (fields == 0) return false;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return false;
        std::string name(line.substr(0, colon));
        for (char& c : name) {
            if (c <= ' ' || c > '~') return false;
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        mime = mime || name == "mime-version" || name == "content-type" || name == "content-transfer-encoding";
        ++fields;
    }
    return mime;
}

// What bytes are, by their signatures. The archive formats are told here, not
// by the reader's own guess, which takes zero bytes for an empty tar archive.
Kind Classify(Bytes head) {
    using namespace std::string_view_literals;
    for (const std::string_view magic : {"\x1f\x8b"sv, "BZh"sv,
                                         "\xfd"
                                         "7zXZ\0"sv,
                                         "\x28\xb5\x2f\xfd"sv, "\x04\x22\x4d\x18"sv, "\x1f\x9d"sv}) {
        if (holdsAt(head, 0, magic)) return Kind::Compressed;
    }
    for (const std::string_view magic : {"PK\x03\x04"sv, "PK\x05\x06"sv, k7zSignature, "070707"sv, "070701"sv,
                                         "070702"sv, "\xc7\x71"sv, "\x71\xc7"sv}) {
        if (holdsAt(head, 0, magic)) return Kind::Archive;
    }
    if (holdsAt(head, 257, "ustar") || holdsAt(head, 32769, "CD001")) return Kind::Archive;
    if (startsWithin(head, "%PDF-", 1024)) return Kind::Pdf;
    if (LooksLikeMail(head)) return Kind::Mail;
    return Kind::Plain;
}

struct ArchiveFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;

// A reader for a compressed stream (its bytes as one raw entry) or for an
// archive. Filters that would run outside programs are left out.
ArchiveReader newArchiveReader(Kind kind) {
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
    return reader;
}

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The bytes of a file from where it stands; seekable for readers that seek.
class FilePull final : public Pull {
public:
    // Takes `file` over when `owned`.
    FilePull(std::FILE* file, bool owned) : file_(file), owned_(owned ? file : nullptr), buffer_(kBlock) {
        seeker_ = [file](std::int64_t offset, int whence) -> std::int64_t {
            if (::fseeko(file, static_cast<off_t>(offset), whence) != 0) return -1;
            return ::ftello(file);
        };
    }
    Bytes next() override {
        const std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        if (got == 0 && std::ferror(file_) != 0)
            throw StreamError("cannot read a temporary file", std::strerror(errno));
        return {buffer_.data(), got};
    }
    std::FILE* file() const { return file_; }
    const SeekSource& seeker() const { return seeker_; }

private:
    static constexpr std::size_t kBlock = 256 << 10;
    std::FILE* file_;
    std::unique_ptr<std::FILE, FileClose> owned_;
    std::vector<std::uint8_t> buffer_;
    SeekSource seeker_;
};

// Copies what is left of `source` to an anonymous temporary file, read from its start.
FilePull Spool(Pull& source) {
    std::unique_ptr<std::FILE, FileClose> file(std::tmpfile());
    if (!file) throw StreamError("cannot make a temporary file", std::strerror(errno));
    for (Bytes block = source.next(); !block.empty(); block = source.next()) {
        if (std::fwrite(block.data(), 1, block.size(), file.get()) != block.size())
            throw StreamError("cannot write a temporary file", std::strerror(errno));
    }
    std::rewind(file.get());
    return FilePull(file.release(), true);
}

class Walker {
public:
    Walker(ScanSink& report, const LookInsideLimits& limits, std::uint64_t sourceSize)
        : report_(report), limits_(limits), sourceSize_(std::max<std::uint64_t>(sourceSize, 1)) {}

    // Walks what `source` holds; `plainToCaller` as in LookInside.
    bool walk(Pull& source, const SeekSource* seek, bool plainToCaller) {
        try {
            return walkSource(source, seek, std::string(), 0, plainToCaller);
        } catch (const Stopped&) {
            report_.warning({}, stopReason_);
            return false;
        }
    }

    std::uint64_t ats() const noexcept { return ats_; }

    // Counts decoded bytes against the limits; raises Stopped past them.
    void decoded(std::size_t length) {
        decoded_ += length;
        if (decoded_ > limits_.decodedBytes)
            stop("decoding stopped after " + std::to_string(limits_.decodedBytes) + " decoded bytes");
        if (decoded_ > kRatioFloor && decoded_ / sourceSize_ > limits_.ratio)
            stop("decoding stopped: the contents expand more than " + std::to_string(limits_.ratio) + " times");
    }

private:
    [[noreturn]] void stop(std::string reason) {
        stopReason_ = std::move(reason);
        throw Stopped{};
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
                walker_.report_.warning(member_, errorOf(reader_));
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

    // Decoded bytes handed over by another decoder, counted against the limits.
    class CountedPull final : public Pull {
    public:
        CountedPull(Walker& walker, Pull& source) : walker_(walker), source_(source) {}
        Bytes next() override {
            const Bytes block = source_.next();
            walker_.decoded(block.size());
            return block;
        }

    private:
        Walker& walker_;
        Pull& source_;
    };

    struct Client {
        Walker* walker;
        Pull* source;
        const SeekSource* seek;
    };

    static la_ssize_t readCallback(archive*, void* data, const void** block) {
        auto* client = static_cast<Client*>(data);
        try {
            const Bytes bytes = client->source->next();
            *block = bytes.data();
            return static_cast<la_ssize_t>(bytes.size());
        } catch (...) {
            client->walker->sourceError_ = std::current_exception();
            return -1;
        }
    }

    static la_int64_t seekCallback(archive*, void* data, la_int64_t offset, int whence) {
        auto* client = static_cast<Client*>(data);
        return (*client->seek)(offset, whence);
    }

    // Errors of the input itself and limits reached inside libarchive's calls
    // are carried across them and raised again here.
    void rethrowSourceError() {
        if (sourceError_) std::rethrow_exception(std::exchange(sourceError_, nullptr));
    }

    static std::string errorOf(archive* reader) {
        const char* text = archive_error_string(reader);
        return text != nullptr ? text : "damaged or unsupported contents";
    }

    static std::string join(const std::string& member, std::string_view name) {
        return member.empty() ? std::string(name) : member + "!" + std::string(name);
    }

    bool walkSource(Pull& source, const SeekSource* seek, const std::string& member, unsigned depth,
                    bool plainToCaller) {
        PeekedPull peeked(source);
        const Kind kind = Classify(peeked.head());
        if (kind == Kind::Pdf) return scanPdf(peeked, member), false;
        if (kind == Kind::Mail && depth < limits_.depth) {
            scanMail(peeked, member, depth);
            return false;
        }
        if (kind == Kind::Plain) {
            if (plainToCaller) return true;
            scanPlain(peeked, member);
            return false;
        }
        if (depth >= limits_.depth) return scanDeepest(peeked, member), false;
        // A source that can seek is read again from its start, so that the
        // reader may seek in it; else the head read ahead is given again.
        Pull* input = &peeked;
        std::optional<FilePull> spooled;
        if (seek != nullptr && *seek && (*seek)(0, SEEK_SET) == 0) {
            peeked.forgetHead();
        } else if (holdsAt(peeked.head(), 0, k7zSignature)) {
            // 7z keeps its index at the end: the member goes to a temporary file first.
            spooled.emplace(Spool(peeked));
            input = &*spooled;
            seek = &spooled->seeker();
        } else {
            seek = nullptr;
        }

        ArchiveReader reader = newArchiveReader(kind);
        Client client{this, input, seek};
        archive_read_set_read_callback(reader.get(), readCallback);
        if (seek != nullptr) archive_read_set_seek_callback(reader.get(), seekCallback);
        archive_read_set_callback_data(reader.get(), &client);
        const int opened = archive_read_open1(reader.get());
        rethrowSourceError();
        if (opened != ARCHIVE_OK) {
            report_.warning(member, errorOf(reader.get()));
            return false;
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
            return false;
        }
        for (; status != ARCHIVE_EOF; status = archive_read_next_header(reader.get(), &entry), rethrowSourceError()) {
            if (status < ARCHIVE_WARN) {
                report_.warning(member, errorOf(reader.get()));
                break;
            }
            if (archive_entry_filetype(entry) != AE_IFREG) continue;
            const char* name = archive_entry_pathname(entry);
            const std::string path = join(member, name != nullptr ? name : "?");
            if (archive_entry_is_encrypted(entry)) {
                report_.warning(path, "skipped: encrypted");
                continue;
            }
            EntryPull bytes(*this, reader.get(), path);
            walkSource(bytes, nullptr, path, depth + 1, false);
        }
        return false;
    }

    void scanDeepest(Pull& bytes, const std::string& member) {
        report_.warning(member, "nested deeper than " + std::to_string(limits_.depth) + " levels: scanned as it is");
        scanPlain(bytes, member);
    }

    void scanPlain(Pull& bytes, const std::string& member) {
        BufferedScan scan(report_, member, true);
        for (Bytes block = bytes.next(); !block.empty(); block = bytes.next()) scan.push(block.data(), block.size());
        scan.finish();
        ats_ += scan.ats();
    }

    void scanPdf(Pull& bytes, const std::string& member);
    void scanMail(PeekedPull& bytes, const std::string& member, unsigned depth);

    ScanSink& report_;
    const LookInsideLimits& limits_;
    const std::uint64_t sourceSize_;
    std::uint64_t decoded_ = 0;
    std::uint64_t ats_ = 0;
    std::string stopReason_;
    std::exception_ptr sourceError_;
};

// Whether the last dictionary in `recent`, the bytes up to a "stream"
// keyword, names FlateDecode as its only filter.
bool FlateAlone(std::string_view recent) {
    const std::size_t object = recent.rfind("obj");
    const std::size_t dictionary = object != std::string_view::npos ? object : recent.rfind("<<");
    if (dictionary == std::string_view::npos) return false;
    const std::size_t filter = recent.find("/Filter", dictionary);
    if (filter == std::string_view::npos) return false;
    std::string_view value = recent.substr(filter + 7);
    const auto skipBlanks = [&] { value.remove_prefix(std::min(value.find_first_not_of(" \t\r\n"), value.size())); };
    skipBlanks();
    const bool list = value.starts_with('[');
    if (list) value.remove_prefix(1), skipBlanks();
    if (!value.starts_with("/FlateDecode") && !value.starts_with("/Fl")) return false;
    value.remove_prefix(value.starts_with("/FlateDecode") ? 12 : 3);
    if (!value.empty() && (std::isalnum(static_cast<unsigned char>(value[0])) != 0)) return false;
    skipBlanks();
    return list ? value.starts_with(']') : !value.starts_with('/');
}

// A PDF's bytes: each stream whose filter is FlateDecode alone is inflated and
// scanned as "stream-N"; everything else, the other streams included, is
// scanned as the file's own bytes, so no compressed byte is judged.
void Walker::scanPdf(Pull& bytes, const std::string& member) {
    // Where the rest skips inflated bytes: (offset in the rest, bytes skipped
    // before it), so that its addresses get their offsets in the file.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> skips{{0, 0}};
    std::size_t skip = 0;
    ShiftedSink restSink(report_, [&](std::uint64_t offset) {
        while (skip + 1 < skips.size() && skips[skip + 1].first <= offset) ++skip;
        return offset + skips[skip].second;
    });
    BufferedScan rest(restSink, member, true);
    const auto skipped = [&](std::size_t length) {
        if (skips.back().first != rest.bytes()) skips.emplace_back(rest.bytes(), skips.back().second);
        skips.back().second += length;
    };
    std::string recent;  // the rest's last bytes, where a stream's dictionary is read
    constexpr std::size_t kRecent = 4096;
    std::vector<std::uint8_t> pending;
    std::size_t streams = 0;

    z_stream inflater{};
    bool inflating = false;
    std::vector<std::uint8_t> out(256 << 10);
    std::string streamMember;
    std::unique_ptr<BufferedScan> stream;

    const auto keepRest = [&](const std::uint8_t* data, std::size_t length) {
        rest.push(data, length);
        recent.append(reinterpret_cast<const char*>(data), length);
        if (recent.size() > 2 * kRecent) recent.erase(0, recent.size() - kRecent);
    };
    const auto endStream = [&] {
        inflateEnd(&inflater);
        inflating = false;
        stream->finish();
        ats_ += stream->ats();
        stream.reset();
    };

    for (Bytes block = bytes.next();; block = bytes.next()) {
        const bool atEnd = block.empty();
        pending.insert(pending.end(), block.begin(), block.end());
        std::size_t done = 0;
        while (done < pending.size()) {
            if (inflating) {
                inflater.next_in = pending.data() + done;
                inflater.avail_in = static_cast<uInt>(std::min<std::size_t>(pending.size() - done, 1U << 30));
                int status = Z_OK;
                do {
                    inflater.next_out = out.data();
                    inflater.avail_out = static_cast<uInt>(out.size());
                    status = inflate(&inflater, Z_NO_FLUSH);
                    const std::size_t produced = out.size() - inflater.avail_out;
                    decoded(produced);
                    stream->push(out.data(), produced);
                } while (status == Z_OK && inflater.avail_out == 0);
                const auto consumed = static_cast<std::size_t>(inflater.next_in - pending.data());
                skipped(consumed - done);
                done = consumed;
                if (status == Z_STREAM_END) {
                    endStream();
                } else if (status != Z_OK && status != Z_BUF_ERROR) {
                    report_.warning(streamMember, "damaged stream: " +
                                                      std::string(inflater.msg != nullptr ? inflater.msg : "inflate"));
                    endStream();
                } else {
                    break;  // needs more input
                }
                continue;
            }
            // Find the next "stream" keyword that ends a line and is not "endstream".
            const std::string_view text(reinterpret_cast<const char*>(pending.data()) + done, pending.size() - done);
            std::size_t at = text.find("stream");
            while (at != std::string_view::npos && at + 8 <= text.size()) {
                const std::string before = recent.substr(recent.size() - std::min<std::size_t>(recent.size(), 3)) +
                                           std::string(text.substr(at >= 3 ? at - 3 : 0, std::min<std::size_t>(at, 3)));
                const bool endsLine = text[at + 6] == '\n' || text[at + 6] == '\r';
                if (endsLine && !before.ends_with("end")) break;
                at = text.find("stream", at + 1);
            }
            if (at == std::string_view::npos || at + 8 > text.size()) {
                // Keep what may start a keyword for the next block.
                const std::size_t keep = atEnd ? 0 : std::min<std::size_t>(text.size(), 8);
                const std::size_t upTo = std::min(at, text.size() - keep);
                keepRest(pending.data() + done, upTo);
                done += upTo;
                break;
            }
            std::size_t dataFrom = at + 6;
            if (text[dataFrom] == '\r') ++dataFrom;
            if (dataFrom < text.size() && text[dataFrom] == '\n') ++dataFrom;
            keepRest(pending.data() + done, dataFrom);
            done += dataFrom;
            if (!FlateAlone(recent)) continue;
            streamMember = join(member, "stream-" + std::to_string(++streams));
            stream = std::make_unique<BufferedScan>(report_, streamMember, true);
            inflater = z_stream{};
            if (inflateInit(&inflater) != Z_OK) throw std::bad_alloc();
            inflating = true;
            recent.clear();
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
        if (atEnd) break;
    }
    if (inflating) endStream();
    rest.push(pending.data(), pending.size());
    rest.finish();
    ats_ += rest.ats();
}

// A mail file: each message's headers as the file's own bytes, each part's
// content decoded and looked inside as "part-N".
void Walker::scanMail(PeekedPull& bytes, const std::string& member, unsigned depth) {
    const bool mbox = holdsAt(bytes.head(), 0, "From ");
    FilePull mail = Spool(bytes);
    std::size_t parts = 0;
    ForEachMailPart(
        mail.file(), mbox,
        [&](std::string_view headers, std::uint64_t offset) {
            ShiftedSink shifted(report_, [offset](std::uint64_t at) { return offset + at; });
            BufferedScan scan(shifted, member, true);
            scan.push(reinterpret_cast<const std::uint8_t*>(headers.data()), headers.size());
            scan.finish();
            ats_ += scan.ats();
        },
        [&](std::FILE* decoded) {
            FilePull content(decoded, false);
            CountedPull counted(*this, content);
            walkSource(counted, nullptr, join(member, "part-" + std::to_string(++parts)), depth + 1, false);
        });
}

// Pieces of the caller's source, read into a buffer of our own.
class SourcePull final : public Pull {
public:
    explicit SourcePull(const ReadSource& read) : read_(read), buffer_(kBlock) {}
    Bytes next() override { return {buffer_.data(), read_(buffer_.data(), buffer_.size())}; }

private:
    static constexpr std::size_t kBlock = 256 << 10;
    const ReadSource& read_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace

LookInsideOutcome LookInside(const ReadSource& read, const SeekSource& seek, std::uint64_t sourceSize,
                             bool plainToCaller, ScanSink& report, const LookInsideLimits& limits) {
    Walker walker(report, limits, sourceSize);
    SourcePull source(read);
    LookInsideOutcome outcome;
    outcome.plain = walker.walk(source, &seek, plainToCaller);
    outcome.ats = walker.ats();
    return outcome;
}

}  // namespace quillmark
