// PDF files: Flate streams inflated and scanned apart from the rest, and
// each page's text as a reader sees it.

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/decode/PdfText.h"
#include "engine/decode/RawCover.h"
#include "engine/decode/Walker.h"
#include "engine/scan/BufferedScan.h"

namespace quillmark::decode {

namespace {

// Whether the last dictionary in `recent`, the bytes up to a "stream"
// keyword, names FlateDecode as its only filter, with no predictor.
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
    if (list && !value.starts_with(']')) return false;
    return recent.find("/DecodeParms", dictionary) == std::string_view::npos &&
           recent.find("/DP", dictionary) == std::string_view::npos;
}

// The number of the object whose dictionary ends `recent`: "12 0 obj <<...".
std::optional<unsigned long> ObjectNumber(std::string_view recent) {
    std::size_t at = recent.rfind("obj");
    if (at == std::string_view::npos) return std::nullopt;
    const auto skipBack = [&](bool digits) {
        const std::size_t begin = at;
        while (at > 0 && (digits ? std::isdigit(static_cast<unsigned char>(recent[at - 1])) != 0
                                 : std::string_view(" \t\r\n").find(recent[at - 1]) != std::string_view::npos))
            --at;
        return at < begin;
    };
    if (!skipBack(false) || !skipBack(true) || !skipBack(false)) return std::nullopt;
    const std::size_t end = at;
    if (!skipBack(true) || end - at > 10) return std::nullopt;
    return std::stoul(std::string(recent.substr(at, end - at)));
}

// The objects that pages name as their content ("/Contents 4 0 R" or
// "/Contents [4 0 R 9 0 R]"), read from the bytes outside streams and from
// object streams, in pieces of any size.
class ContentObjects {
public:
    void take(std::string_view piece) {
        carry_.append(piece);
        std::size_t from = 0;
        for (std::size_t at = carry_.find(kKey); at != std::string::npos; at = carry_.find(kKey, from)) {
            const std::optional<std::size_t> end = readReferences(at + kKey.size());
            if (!end) {
                from = at;
                break;
            }
            from = *end;
        }
        // Keep what may start a key, or a list not yet closed.
        const std::size_t keep = from < carry_.size() && carry_.compare(from, kKey.size(), kKey) == 0
                                     ? carry_.size() - from
                                     : std::min(carry_.size() - std::min(from, carry_.size()), kKey.size());
        carry_.erase(0, carry_.size() - std::min(keep, kLongestList));
    }
    bool has(unsigned long object) const { return objects_.contains(object); }

private:
    static constexpr std::string_view kKey = "/Contents";
    static constexpr std::size_t kLongestList = 64 << 10;

    // Reads the references from `at` on; the end of what was read, or
    // nothing when the piece ends first.
    std::optional<std::size_t> readReferences(std::size_t at) {
        const std::string_view text(carry_);
        const auto skipBlanks = [&] {
            while (at < text.size() && std::string_view(" \t\r\n").find(text[at]) != std::string_view::npos) ++at;
        };
        const auto number = [&]() -> std::optional<unsigned long> {
            const std::size_t begin = at;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0 && at - begin < 10) ++at;
            if (at == begin || at == text.size()) return std::nullopt;
            return std::stoul(std::string(text.substr(begin, at - begin)));
        };
        skipBlanks();
        if (at == text.size()) return std::nullopt;
        const bool list = text[at] == '[';
        if (list) ++at;
        for (;;) {
            skipBlanks();
            if (at == text.size()) return std::nullopt;
            if (list && text[at] == ']') return at + 1;
            if (std::isdigit(static_cast<unsigned char>(text[at])) == 0) return at;
            const std::optional<unsigned long> object = number();
            skipBlanks();
            const std::optional<unsigned long> generation = number();
            skipBlanks();
            if (!object || !generation || at == text.size())
                return at == text.size() ? std::nullopt : std::optional(at);
            if (text[at] != 'R') return at;
            objects_.insert(*object);
            ++at;
            if (!list) return at;
        }
    }

    std::string carry_;
    std::set<unsigned long> objects_;
};

// What a stream's scan found, held until the pages are read: a page's
// content is reported as the page's text instead.
class HeldStream final : public ScanSink {
public:
    HeldStream(ScanSink& report, std::optional<unsigned long> object) : report_(report), object_(object) {}
    void address(std::string_view place, std::string_view text, std::uint64_t offset) override {
        place_ = place;
        // Sinks may read kCopyPiece bytes past an address.
        found_.push_back({std::string(text) + std::string(kCopyPiece, '\0'), text.size(), offset});
    }
    void warning(std::string_view place, const std::string& reason, Notice notice) override {
        report_.warning(place, reason, notice);
    }
    std::optional<unsigned long> object() const { return object_; }
    std::uint64_t ats = 0;  // the "@" bytes the stream's scan judged
    void handOn() const {
        for (const Found& found : found_)
            report_.address(place_, std::string_view(found.text).substr(0, found.length), found.offset);
    }

private:
    struct Found {
        std::string text;
        std::size_t length;
        std::uint64_t offset;
    };
    ScanSink& report_;
    std::optional<unsigned long> object_;
    std::string place_;
    std::vector<Found> found_;
};

// A PDF's bytes, a block at a time: each stream whose filter is FlateDecode
// alone is inflated and scanned as "stream-N"; everything else, the other
// streams included, is scanned as the file's own bytes, and so is a stream
// that does not inflate from its first byte on. At the end each page's text
// is scanned as "page-N"; the streams that are pages' content then give
// nothing of their own, since their text is the pages'.
class PdfScan {
public:
    PdfScan(Walker& walker, const std::string& member)
        : walker_(walker), member_(member), cover_(walker.report(), member), out_(256 << 10) {}
    ~PdfScan() {
        if (inflating_) inflateEnd(&inflater_);
    }
    PdfScan(const PdfScan&) = delete;
    PdfScan& operator=(const PdfScan&) = delete;

    void take(Bytes block, bool atEnd) {
        cover_.take(block);
        keepWhole(block);
        pending_.insert(pending_.end(), block.begin(), block.end());
        std::size_t done = 0;
        while (done < pending_.size() && (inflating_ ? inflateFrom(done) : findStream(done, atEnd))) {
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
        pendingBase_ += done;
    }

    // The "@" bytes judged, in the file's own bytes and in every stream.
    std::uint64_t finish() {
        if (inflating_) {
            walker_.report().warning(streamMember_, "damaged stream: cut short", Notice::Damaged);
            endStream();
        }
        ats_ += cover_.finish();
        const bool pagesRead = scanPages();
        for (const HeldStream& stream : held_) {
            if (pagesRead && stream.object() && contents_.has(*stream.object())) continue;
            stream.handOn();
            ats_ += stream.ats;
        }
        return ats_;
    }

private:
    // Poppler reads a document whole, from memory.
    static constexpr std::size_t kLargestRead = 256 << 20;

    void keepWhole(Bytes block) {
        if (tooLarge_) return;
        if (whole_.size() + block.size() > kLargestRead) {
            tooLarge_ = true;
            std::vector<std::uint8_t>().swap(whole_);
            return;
        }
        whole_.insert(whole_.end(), block.begin(), block.end());
    }

    // Scans each page's text; false when the pages were not read.
    bool scanPages() {
        PagesUnread why{
            "page text not read: the document is larger than " + std::to_string(kLargestRead >> 20) + " MiB",
            Notice::Skipped};
        const bool read =
            !tooLarge_ &&
            ReadPageTexts(
                whole_,
                [&](std::size_t page, std::string_view text) {
                    walker_.decoded(text.size());
                    BufferedScan scan(walker_.report(), JoinPlace(member_, "page-" + std::to_string(page)));
                    scan.push(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
                    scan.finish();
                    ats_ += scan.ats();
                },
                why);
        if (!read) walker_.report().warning(member_, why.reason, why.notice);
        return read;
    }

    void keepRest(const std::uint8_t* data, std::size_t length) {
        cover_.settle(pendingBase_ + static_cast<std::uint64_t>(data + length - pending_.data()));
        contents_.take({reinterpret_cast<const char*>(data), length});
        recent_.append(reinterpret_cast<const char*>(data), length);
        if (recent_.size() > 2 * kRecent) recent_.erase(0, recent_.size() - kRecent);
    }

    void endStream() {
        inflateEnd(&inflater_);
        inflating_ = false;
        stream_->finish();
        held_.back().ats = stream_->ats();
        stream_.reset();
    }

    // Inflates pending bytes from `done` on; false when it needs more input.
    bool inflateFrom(std::size_t& done) {
        inflater_.next_in = pending_.data() + done;
        inflater_.avail_in = static_cast<uInt>(std::min<std::size_t>(pending_.size() - done, 1U << 30));
        int status = Z_OK;
        do {
            inflater_.next_out = out_.data();
            inflater_.avail_out = static_cast<uInt>(out_.size());
            status = inflate(&inflater_, Z_NO_FLUSH);
            const std::size_t produced = out_.size() - inflater_.avail_out;
            walker_.decoded(produced);
            stream_->push(out_.data(), produced);
            if (objectStream_) contents_.take({reinterpret_cast<const char*>(out_.data()), produced});
            produced_ += produced;
        } while (status == Z_OK && inflater_.avail_out == 0);
        const auto consumed = static_cast<std::size_t>(inflater_.next_in - pending_.data());
        done = consumed;
        // The stream's bytes are its own until they inflate to something.
        if (produced_ > 0) {
            cover_.decoded(streamBegin_, pendingBase_ + consumed);
            cover_.settle(pendingBase_ + consumed);
        }
        if (status == Z_STREAM_END) {
            endStream();
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            const std::string reason = inflater_.msg != nullptr ? inflater_.msg : "inflate";
            walker_.report().warning(streamMember_, "damaged stream: " + reason, Notice::Damaged);
            endStream();
        } else {
            return false;
        }
        return true;
    }

    // Finds the next "stream" keyword that ends a line and is not
    // "endstream", from `done` on, and starts inflating its bytes when its
    // dictionary asks for Flate alone; false when it needs more input.
    bool findStream(std::size_t& done, bool atEnd) {
        const std::string_view text(reinterpret_cast<const char*>(pending_.data()) + done, pending_.size() - done);
        std::size_t at = text.find("stream");
        while (at != std::string_view::npos && at + 8 <= text.size()) {
            const std::string before = recent_.substr(recent_.size() - std::min<std::size_t>(recent_.size(), 3)) +
                                       std::string(text.substr(at >= 3 ? at - 3 : 0, std::min<std::size_t>(at, 3)));
            const bool endsLine = text[at + 6] == '\n' || text[at + 6] == '\r';
            if (endsLine && !before.ends_with("end")) break;
            at = text.find("stream", at + 1);
        }
        if (at == std::string_view::npos || at + 8 > text.size()) {
            // Keep what may start a keyword for the next block.
            const std::size_t keep = atEnd ? 0 : std::min<std::size_t>(text.size(), 8);
            const std::size_t upTo = std::min(at, text.size() - keep);
            keepRest(pending_.data() + done, upTo);
            done += upTo;
            return false;
        }
        std::size_t dataFrom = at + 6;
        if (text[dataFrom] == '\r') ++dataFrom;
        if (dataFrom < text.size() && text[dataFrom] == '\n') ++dataFrom;
        keepRest(pending_.data() + done, dataFrom);
        done += dataFrom;
        if (!FlateAlone(recent_)) return true;
        streamMember_ = JoinPlace(member_, "stream-" + std::to_string(++streams_));
        streamBegin_ = pendingBase_ + done;
        produced_ = 0;
        objectStream_ = recent_.find("/ObjStm", recent_.rfind("obj") == std::string::npos ? 0 : recent_.rfind("obj")) !=
                        std::string::npos;
        held_.emplace_back(walker_.report(), ObjectNumber(recent_));
        stream_ = std::make_unique<BufferedScan>(held_.back(), streamMember_, true);
        inflater_ = z_stream{};
        if (inflateInit(&inflater_) != Z_OK) throw std::bad_alloc();
        inflating_ = true;
        recent_.clear();
        return true;
    }

    static constexpr std::size_t kRecent = 4096;

    Walker& walker_;
    const std::string& member_;
    RawCover cover_;
    std::string recent_;  // the last bytes outside streams, where a stream's dictionary is read
    std::vector<std::uint8_t> pending_;
    std::uint64_t pendingBase_ = 0;  // the offset of pending_[0] in the file
    std::uint64_t streamBegin_ = 0;
    std::uint64_t produced_ = 0;  // bytes the stream being inflated gave
    std::size_t streams_ = 0;
    z_stream inflater_{};
    bool inflating_ = false;
    std::vector<std::uint8_t> out_;
    std::string streamMember_;
    std::unique_ptr<BufferedScan> stream_;
    bool objectStream_ = false;  // the stream being inflated holds objects
    std::deque<HeldStream> held_;
    ContentObjects contents_;
    std::vector<std::uint8_t> whole_;
    bool tooLarge_ = false;
    std::uint64_t ats_ = 0;
};

}  // namespace

void Walker::scanPdf(Pull& bytes, const std::string& member) {
    PdfScan pdf(*this, member);
    for (Bytes block = bytes.next();; block = bytes.next()) {
        pdf.take(block, block.empty());
        if (block.empty()) break;
    }
    ats_ += pdf.finish();
}

}  // namespace quillmark::decode
