// PDF files: Flate streams inflated and scanned apart from the rest.

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/decode/RawCover.h"
#include "engine/decode/Walker.h"
#include "engine/scan/BufferedScan.h"

namespace quillmark::decode {

namespace {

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

// A PDF's bytes, a block at a time: each stream whose filter is FlateDecode
// alone is inflated and scanned as "stream-N"; everything else, the other
// streams included, is scanned as the file's own bytes, and so is a stream
// that does not inflate from its first byte on.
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
        return ats_ + cover_.finish();
    }

private:
    void keepRest(const std::uint8_t* data, std::size_t length) {
        cover_.settle(pendingBase_ + static_cast<std::uint64_t>(data + length - pending_.data()));
        recent_.append(reinterpret_cast<const char*>(data), length);
        if (recent_.size() > 2 * kRecent) recent_.erase(0, recent_.size() - kRecent);
    }

    void endStream() {
        inflateEnd(&inflater_);
        inflating_ = false;
        stream_->finish();
        ats_ += stream_->ats();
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
        stream_ = std::make_unique<BufferedScan>(walker_.report(), streamMember_, true);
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
