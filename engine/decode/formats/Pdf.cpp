// PDF files: Flate streams inflated and scanned apart from the rest, and
// each page's text as a reader sees it. An encrypted document's streams do
// not inflate: they are its own bytes, and its pages' text is read when it
// opens without a password (Poppler decrypts it).

#include <algorithm>
#include <cctype>
#include <charconv>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/decode/formats/Codecs.h"
#include "engine/decode/formats/PdfText.h"
#include "engine/decode/formats/Scans.h"
#include "engine/decode/walk/RawCover.h"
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

// A run of at most 10 digits as a number.
std::optional<std::uint64_t> NumberOf(std::string_view digits) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The number of the object whose dictionary ends `recent`: "12 0 obj <<...".
std::optional<std::uint64_t> ObjectNumber(std::string_view recent) {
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
    return NumberOf(recent.substr(at, end - at));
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
    bool has(std::optional<std::uint64_t> object) const { return object && objects_.contains(*object); }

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
        const auto number = [&]() -> std::optional<std::uint64_t> {
            const std::size_t begin = at;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0 && at - begin < 10) ++at;
            if (at == begin || at == text.size()) return std::nullopt;
            return NumberOf(text.substr(begin, at - begin));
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
            const std::optional<std::uint64_t> object = number();
            skipBlanks();
            const std::optional<std::uint64_t> generation = number();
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
    std::set<std::uint64_t> objects_;
};

// Takes comments out of PDF syntax handed over in pieces: from a "%"
// outside a string to the end of its line. A key in a comment names nothing.
class Uncommented {
public:
    std::string_view take(std::string_view piece) {
        kept_.clear();
        for (const char c : piece) {
            if (inComment_) {
                inComment_ = c != '\n' && c != '\r';
                if (inComment_) continue;
            } else if (escaped_) {
                escaped_ = false;
            } else if (c == '\\' && strings_ > 0) {
                escaped_ = true;
            } else if (c == '(') {
                ++strings_;
            } else if (c == ')' && strings_ > 0) {
                --strings_;
            } else if (c == '%' && strings_ == 0) {
                inComment_ = true;
                continue;
            }
            kept_ += c;
        }
        return kept_;
    }

private:
    std::string kept_;
    bool inComment_ = false;
    bool escaped_ = false;
    std::size_t strings_ = 0;  // literal strings open, nested
};

// Tells whether PDF syntax handed over in pieces, outside comments, names an
// encryption dictionary: the key "/Encrypt" of a trailer or a
// cross-reference stream (not "/EncryptMetadata").
class EncryptKey {
public:
    void take(std::string_view piece) {
        if (found_) return;
        carry_.append(piece);
        for (std::size_t at = carry_.find(kKey); at != std::string::npos; at = carry_.find(kKey, at + 1)) {
            const std::size_t after = at + kKey.size();
            if (after == carry_.size()) break;
            if (std::string_view(" \t\r\n\f<[(/%0123456789").find(carry_[after]) != std::string_view::npos) {
                found_ = true;
                return;
            }
        }
        // Keep what may start the key and the byte after it.
        carry_.erase(0, carry_.size() - std::min(carry_.size(), kKey.size()));
    }
    bool found() const { return found_; }

private:
    static constexpr std::string_view kKey = "/Encrypt";
    std::string carry_;
    bool found_ = false;
};

// Addresses held until the pages are read, and the memory they take, all told.
struct Holding {
    std::size_t bytes = 0;
    // Past this, findings are handed on as they come: nothing is lost, a
    // page may then show some of them again.
    static constexpr std::size_t kMost = 64 << 20;
    bool room(std::size_t more) {
        if (bytes + more > kMost) return false;
        bytes += more;
        return true;
    }
};

// What a Flate stream's scan found, held until the pages are read: what a
// page's content holds and the page's text shows is reported as the page's.
class HeldStream final : public ScanSink {
public:
    // An address, and whether it ends a string the content draws or starts
    // one ("(bob@sales.e)-20(xample.org)"): then it may be a piece of what
    // the page shows whole.
    struct Found {
        KeptAddress address;
        bool drawn;
    };

    HeldStream(ScanSink& report, Holding& holding, std::optional<std::uint64_t> object, std::uint64_t begin)
        : report_(report), holding_(holding), object_(object), rawBegin_(begin), rawEnd_(begin) {}
    // Where the stream's compressed bytes end in the file (at most).
    void endsAt(std::uint64_t end) { rawEnd_ = std::max(rawEnd_, end); }
    std::pair<std::uint64_t, std::uint64_t> raw() const { return {rawBegin_, rawEnd_}; }
    // The stream's decoded bytes, as they are scanned: the last of them are
    // kept to tell what surrounds each address.
    void see(const std::uint8_t* bytes, std::size_t length) {
        if (recent_.size() + length > 2 * kRecent) {
            const std::size_t drop = recent_.size() - std::min(recent_.size(), kRecent);
            recent_.erase(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(drop));
            recentBase_ += drop;
        }
        recent_.insert(recent_.end(), bytes, bytes + length);
    }
    void address(std::string_view place, std::string_view text, std::uint64_t offset) override {
        place_ = place;
        KeptAddress kept(text, offset);
        if (holding_.room(kept.size())) {
            found_.push_back({std::move(kept), byteAt(offset, -1) == '(' || byteAt(offset + text.size(), 0) == ')'});
        } else {
            report_.address(place, text, offset);
        }
    }
    void warning(std::string_view place, const std::string& reason, Notice notice) override {
        report_.warning(place, reason, notice);
    }
    bool wantsWholeLocalParts() const override { return report_.wantsWholeLocalParts(); }
    std::optional<std::uint64_t> object() const { return object_; }
    const std::vector<Found>& found() const { return found_; }
    const std::string& place() const { return place_; }
    std::uint64_t ats = 0;  // the "@" bytes the stream's scan judged

private:
    ScanSink& report_;
    Holding& holding_;
    // Enough for the scan's batch and its reach.
    static constexpr std::size_t kRecent = 2 << 20;

    // The byte `shift` from `offset` (-1: the one before), or 0 when it is not kept.
    std::uint8_t byteAt(std::uint64_t offset, int shift) const {
        if (offset < recentBase_ + (shift < 0 ? 1 : 0)) return 0;
        const std::uint64_t at = offset - recentBase_ - (shift < 0 ? 1 : 0);
        return at < recent_.size() ? recent_[at] : 0;
    }

    std::optional<std::uint64_t> object_;
    std::string place_;
    std::vector<Found> found_;
    std::vector<std::uint8_t> recent_;
    std::uint64_t recentBase_ = 0;  // the offset of recent_[0] in the stream
    std::uint64_t rawBegin_;
    std::uint64_t rawEnd_;
};

// The file's own addresses, handed on as they come; those that lie in an
// uncompressed stream are also noted with its object, since a page may
// show them again.
class OwnAddresses final : public ScanSink {
public:
    OwnAddresses(ScanSink& report, Holding& holding) : report_(report), holding_(holding) {}
    void address(std::string_view place, std::string_view text, std::uint64_t offset) override {
        report_.address(place, text, offset);
        auto stream = streams_.upper_bound(offset);
        if (stream == streams_.begin()) return;
        --stream;
        if (offset < stream->second.end && stream->second.object && holding_.room(text.size() + sizeof(Noted)))
            noted_.push_back({*stream->second.object, std::string(text)});
    }
    void warning(std::string_view place, const std::string& reason, Notice notice) override {
        report_.warning(place, reason, notice);
    }
    bool wantsWholeLocalParts() const override { return report_.wantsWholeLocalParts(); }
    // An uncompressed stream's data begins at `begin`; it ends at `end`.
    void streamBegins(std::uint64_t begin, std::optional<std::uint64_t> object) {
        if (object) streams_[begin] = {std::numeric_limits<std::uint64_t>::max(), object};
    }
    void streamEnds(std::uint64_t end) {
        if (!streams_.empty() && streams_.rbegin()->second.end > end) streams_.rbegin()->second.end = end;
    }

    struct Noted {
        std::uint64_t object;
        std::string text;
    };
    const std::vector<Noted>& noted() const { return noted_; }

private:
    struct Stream {
        std::uint64_t end;
        std::optional<std::uint64_t> object;
    };
    ScanSink& report_;
    Holding& holding_;
    std::map<std::uint64_t, Stream> streams_;  // by where their data begins
    std::vector<Noted> noted_;
};

// Keeps the addresses a scan finds, with their places, while there is room.
class Kept final : public ScanSink {
public:
    Kept(ScanSink& report, Holding& holding) : report_(report), holding_(holding) {}
    void address(std::string_view place, std::string_view text, std::uint64_t offset) override {
        KeptAddress kept(text, offset);
        if (holding_.room(kept.size() + place.size())) {
            found.push_back({std::string(place), std::move(kept)});
        } else {
            report_.address(place, text, offset);
        }
    }
    void warning(std::string_view place, const std::string& reason, Notice notice) override {
        report_.warning(place, reason, notice);
    }
    bool wantsWholeLocalParts() const override { return report_.wantsWholeLocalParts(); }
    struct Placed {
        std::string place;
        KeptAddress address;
    };
    std::vector<Placed> found;

private:
    ScanSink& report_;
    Holding& holding_;
};

// A PDF's bytes, a block at a time: each stream whose filter is FlateDecode
// alone is inflated and scanned as "stream-N"; everything else, the other
// streams included, is scanned as the file's own bytes, and so is a stream
// that does not inflate from its first byte on. At the end each page's text
// is read as one more reading of the pages' content: an address the page
// shows is reported once, as the page's ("page-N"), and what the content
// holds that the page does not show (a comment, text outside the page) is
// still reported where it lies.
class PdfScan {
public:
    PdfScan(Walker& walker, const std::string& member, RawCover::Observer observer)
        : walker_(walker),
          member_(member),
          own_(walker.report(), holding_),
          cover_(own_, member, RawCover::Ranges::AsRead, std::move(observer)),
          out_(256 << 10) {}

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
        tellDamagedStreams();
        Kept pages(walker_.report(), holding_);
        bool read = false;
        // Stopped among the pages, what the pages read so far showed is given.
        walker_.keepingTheRest([&] { read = scanPages(pages); }, [&] { handOn(&pages); });
        handOn(read ? &pages : nullptr);
        return ats_;
    }

    // Decoding stopped: what is left of `bytes` is the file's own.
    std::uint64_t rest(Pull& bytes) {
        if (inflating_) endStream();
        ats_ += cover_.finishFrom(bytes);
        tellDamagedStreams();
        handOn(nullptr);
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

    // Scans each page's text into `pages`; false when the pages were not read.
    bool scanPages(Kept& pages) {
        PagesUnread why{
            "page text not read: the document is larger than " + std::to_string(kLargestRead >> 20) + " MiB",
            Notice::Skipped};
        const bool read =
            !tooLarge_ && ReadPageTexts(
                              whole_,
                              [&](std::size_t page, std::string_view text) {
                                  walker_.decoded(text.size());
                                  BufferedScan scan(pages, JoinPlace(member_, "page-" + std::to_string(page)));
                                  scan.push(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
                                  scan.finish();
                                  ats_ += scan.ats();
                              },
                              why);
        // Bytes that only mention "%PDF-" near their start (no stream, or
        // none that inflates and no document that opens) are no document:
        // they were scanned as they are.
        const bool noDocument = !inflatedAny_ && (why.notice == Notice::Damaged || !anyStream_);
        if (!read && encrypted())
            walker_.report().warning(member_, "encrypted: its streams are scanned as they lie, " + why.reason,
                                     why.notice);
        else if (!read && !noDocument)
            walker_.report().warning(member_, why.reason, why.notice);
        return read;
    }

    // Hands on what the streams found and, when pages were read, what they
    // show. The pages are one more reading of their content, so each address
    // is given as often as the content or the pages hold it, whichever is
    // more: of a content stream's (Flate) occurrences, as many as the pages
    // show are given as the pages'; the pages' occurrences past what the
    // content holds (in Flate or uncompressed streams) are given too. A
    // drawn piece of an address the pages show whole is the pages'.
    void handOn(const Kept* pages) {
        struct Count {
            std::size_t raw = 0;      // in uncompressed content streams, given as the file's own
            std::size_t flate = 0;    // in Flate content streams
            std::size_t shown = 0;    // on the pages
            std::size_t toPages = 0;  // still to give as the pages'
            std::size_t asShown = 0;  // Flate occurrences still to leave to the pages
        };
        std::unordered_map<std::string_view, Count> counts;
        std::string shownWhole;  // the pages' addresses, each on a line
        const auto isContent = [&](const HeldStream& stream) {
            return pages != nullptr && contents_.has(stream.object());
        };
        // A piece the stream's own bytes show as they are (stored deflate)
        // is the plain scan's too, and stays.
        const auto piece = [&](const HeldStream& stream, const HeldStream::Found& found) {
            const std::string_view text = found.address.text();
            if (!found.drawn || counts.contains(text) || shownWhole.find(text) == std::string::npos) return false;
            const std::string_view raw(reinterpret_cast<const char*>(whole_.data()), whole_.size());
            const auto [begin, end] = stream.raw();
            return begin >= raw.size() || raw.substr(begin, end - begin).find(text) == std::string_view::npos;
        };
        if (pages != nullptr) {
            for (const Kept::Placed& found : pages->found) {
                if (counts[found.address.text()].shown++ == 0) shownWhole.append(found.address.text()).append(1, '\n');
            }
            for (const HeldStream& stream : held_)
                if (isContent(stream))
                    for (const HeldStream::Found& found : stream.found())
                        if (!piece(stream, found)) ++counts[found.address.text()].flate;
            for (const OwnAddresses::Noted& noted : own_.noted())
                if (contents_.has(noted.object)) ++counts[noted.text].raw;
            for (auto& [text, count] : counts) {
                count.asShown = std::min(count.flate, count.shown);
                const std::size_t held = count.raw + count.flate;
                count.toPages = count.asShown + (count.shown > held ? count.shown - held : 0);
            }
            for (const Kept::Placed& found : pages->found) {
                Count& count = counts[found.address.text()];
                if (count.toPages == 0) continue;
                --count.toPages;
                walker_.report().address(found.place, found.address.text(), found.address.offset());
            }
        }
        for (const HeldStream& stream : held_) {
            const bool content = isContent(stream);
            if (!content) ats_ += stream.ats;
            for (const HeldStream::Found& found : stream.found()) {
                const std::string_view text = found.address.text();
                if (content) {
                    const auto count = counts.find(text);
                    if (count == counts.end() ? piece(stream, found) : count->second.asShown > 0) {
                        if (count != counts.end()) --count->second.asShown;
                        continue;
                    }
                }
                walker_.report().address(stream.place(), text, found.address.offset());
            }
        }
        held_.clear();
    }

    // An encrypted document's streams hold what its key encrypted: one
    // that does not inflate from its first byte on, its bytes all the file's
    // own, is no damage. Whether the document is encrypted is known from its
    // trailer, mostly at its end: until then such notices wait. One that
    // gave something before it failed lost bytes, and says so.
    bool encrypted() const { return encryptKey_.found(); }
    void damagedStream(std::string reason) {
        if (produced_ > 0) {
            walker_.report().warning(streamMember_, reason, Notice::Damaged);
            return;
        }
        if (encrypted()) return;
        if (heldNotices_.size() < kMostHeldNotices)
            heldNotices_.push_back({streamMember_, std::move(reason)});
        else
            ++noticesLeftOut_;
    }
    void tellDamagedStreams() {
        if (!encrypted()) {
            for (const auto& [place, reason] : heldNotices_) walker_.report().warning(place, reason, Notice::Damaged);
            if (noticesLeftOut_ > 0)
                walker_.report().warning(
                    member_, "damaged: " + std::to_string(noticesLeftOut_) + " more streams did not inflate",
                    Notice::Damaged);
        }
        heldNotices_.clear();
        noticesLeftOut_ = 0;
    }

    void keepRest(const std::uint8_t* data, std::size_t length) {
        cover_.settle(pendingBase_ + static_cast<std::uint64_t>(data + length - pending_.data()));
        const std::string_view syntax = uncommented_.take({reinterpret_cast<const char*>(data), length});
        contents_.take(syntax);
        encryptKey_.take(syntax);
        recent_.append(reinterpret_cast<const char*>(data), length);
        if (recent_.size() > 2 * kRecent) recent_.erase(0, recent_.size() - kRecent);
    }

    void endStream() {
        held_.back().endsAt(pendingBase_ + pending_.size());
        inflater_.reset();
        inflating_ = false;
        stream_->finish();
        held_.back().ats = stream_->ats();
        stream_.reset();
    }

    // Inflates pending bytes from `done` on; false when it needs more input.
    bool inflateFrom(std::size_t& done) {
        Step step;
        do {
            step = inflater_.step(Bytes(pending_).subspan(done), out_.data(), out_.size());
            done += step.consumed;
            walker_.decoded(step.produced);
            held_.back().see(out_.data(), step.produced);
            stream_->push(out_.data(), step.produced);
            if (objectStream_)
                contents_.take(uncommentedObjects_.take({reinterpret_cast<const char*>(out_.data()), step.produced}));
            produced_ += step.produced;
        } while (step.state == Step::More && step.produced == out_.size());
        // The stream's bytes are its own until they inflate to something.
        if (produced_ > 0) {
            inflatedAny_ = true;
            cover_.decoded(streamBegin_, pendingBase_ + done);
            cover_.settle(pendingBase_ + done);
        }
        if (step.state == Step::Failed) {
            damagedStream("damaged stream: " + inflater_.failure());
        } else if (step.state == Step::More) {
            return false;
        }
        endStream();
        return true;
    }

    // Finds the next "stream" keyword that ends a line and is not
    // "endstream", from `done` on, and starts inflating its bytes when its
    // dictionary asks for Flate alone; false when it needs more input. An
    // uncompressed stream's data is the file's own, noted from its keyword
    // to its "endstream".
    bool findStream(std::size_t& done, bool atEnd) {
        const std::string_view text(reinterpret_cast<const char*>(pending_.data()) + done, pending_.size() - done);
        std::size_t at = text.find("stream");
        while (at != std::string_view::npos && at + 8 <= text.size()) {
            const std::string before = recent_.substr(recent_.size() - std::min<std::size_t>(recent_.size(), 3)) +
                                       std::string(text.substr(at >= 3 ? at - 3 : 0, std::min<std::size_t>(at, 3)));
            const bool endsLine = text[at + 6] == '\n' || text[at + 6] == '\r';
            if (before.ends_with("end")) {
                own_.streamEnds(pendingBase_ + done + at - 3);
            } else if (endsLine) {
                break;
            }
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
        anyStream_ = true;
        if (!FlateAlone(recent_)) {
            own_.streamBegins(pendingBase_ + done, ObjectNumber(recent_));
            return true;
        }
        streamMember_ = JoinPlace(member_, "stream-" + std::to_string(++streams_));
        streamBegin_ = pendingBase_ + done;
        produced_ = 0;
        objectStream_ = recent_.find("/ObjStm", recent_.rfind("obj") == std::string::npos ? 0 : recent_.rfind("obj")) !=
                        std::string::npos;
        uncommentedObjects_ = Uncommented();
        held_.emplace_back(walker_.report(), holding_, ObjectNumber(recent_), streamBegin_);
        stream_ = std::make_unique<BufferedScan>(held_.back(), streamMember_, true);
        inflating_ = true;
        recent_.clear();
        return true;
    }

    static constexpr std::size_t kRecent = 4096;

    Walker& walker_;
    const std::string& member_;
    Holding holding_;
    OwnAddresses own_;
    RawCover cover_;
    std::string recent_;  // the last bytes outside streams, where a stream's dictionary is read
    std::vector<std::uint8_t> pending_;
    std::uint64_t pendingBase_ = 0;  // the offset of pending_[0] in the file
    std::uint64_t streamBegin_ = 0;
    std::uint64_t produced_ = 0;  // bytes the stream being inflated gave
    std::size_t streams_ = 0;
    bool anyStream_ = false;
    bool inflatedAny_ = false;
    Inflater inflater_{Inflater::Wrapping::Zlib};
    bool inflating_ = false;
    std::vector<std::uint8_t> out_;
    std::string streamMember_;
    std::unique_ptr<BufferedScan> stream_;
    bool objectStream_ = false;  // the stream being inflated holds objects
    std::deque<HeldStream> held_;
    ContentObjects contents_;
    Uncommented uncommented_;         // the file's own syntax
    Uncommented uncommentedObjects_;  // an object stream's
    EncryptKey encryptKey_;
    // The notices of streams that did not inflate, told at the end unless the document is encrypted.
    static constexpr std::size_t kMostHeldNotices = 1000;
    std::vector<std::pair<std::string, std::string>> heldNotices_;
    std::uint64_t noticesLeftOut_ = 0;
    std::vector<std::uint8_t> whole_;
    bool tooLarge_ = false;
    std::uint64_t ats_ = 0;
};

}  // namespace

void ScanPdf(Walker& walker, const Input& input) {
    Pull& bytes = input.bytes;
    const std::string& member = input.member;
    PdfScan pdf(walker, member, walker.observer(input.depth));
    walker.keepingTheRest(
        [&] {
            for (Bytes block = bytes.next();; block = bytes.next()) {
                pdf.take(block, block.empty());
                if (block.empty()) break;
            }
        },
        [&] { walker.addAts(pdf.rest(bytes)); });
    walker.addAts(pdf.finish());
}

}  // namespace quillmark::decode
