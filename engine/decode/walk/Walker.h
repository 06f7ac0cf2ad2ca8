#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/decode/Container.h"
#include "engine/decode/LookInside.h"
#include "engine/decode/walk/Pull.h"
#include "engine/decode/walk/RawCover.h"
#include "engine/scan/Sink.h"

namespace quillmark::decode {

// Decoding stopped: a limit was reached. Unwinds to the input's walk.
struct Stopped {};

// `member`'s place for `name` inside it: "a.zip!b.txt".
std::string JoinPlace(const std::string& member, std::string_view name);
// How messages name `member`: the input itself when it is the outermost.
inline std::string PlaceOf(const std::string& member) { return member.empty() ? "the input" : member; }

// A source to walk: its bytes, and how else it may be read.
struct Source {
    Pull& bytes;
    const SeekSource* seek = nullptr;  // the source may be read again from its start
    int descriptor = -1;               // a regular file that may be read at offsets of its own
};

// An input's first bytes, as the walk tells them.
struct Head {
    Bytes bytes;
    Kind kind;
};

class Walker;

// What a format is handed: the bytes to read, their head given again first,
// how else they may be read, and where they lie.
struct Input {
    PeekedPull& bytes;
    const Source& source;
    const std::string& member;
    unsigned depth;
};

// One kind of input the walk reads. It bids on an input by its head (and,
// for a program that may end with an archive, by where the input ends), then
// scans what it holds. A container's members are walked a level deeper;
// past the depth limit the walk scans it as it is instead.
struct Format {
    std::string_view name;
    bool (*bid)(const Head& head, const Source& source);
    bool container;
    void (*scan)(Walker& walker, const Input& input);
};

// Walks one input: tells what each source is by the formats' bids, and
// scans it as what it holds, or as itself when no format bids, within the
// limits. Every byte of a container is scanned once: as part of what a
// member decodes to, or as itself (RawCover). The walk knows no format; the
// formats call it back for their members.
class Walker {
public:
    Walker(ScanSink& report, const LookInsideLimits& limits, std::uint64_t sourceSize, std::span<const Format> formats,
           RawCover::Observer observer = {})
        : report_(report),
          limits_(limits),
          sourceSize_(sourceSize),
          formats_(formats),
          observer_(std::move(observer)) {}

    // Walks what `source` holds; `plainToCaller` as in LookInside.
    bool walk(const Source& source, bool plainToCaller);

    std::uint64_t ats() const noexcept { return ats_; }
    // "@" bytes a format's scans judged.
    void addAts(std::uint64_t ats) noexcept { ats_ += ats; }

    // Counts decoded bytes against the limits; raises Stopped once at the
    // first count after they were passed.
    void decoded(std::size_t length);
    // Counts the input's own bytes as they are read: the expansion ratio of
    // an input of unknown size is measured against them.
    void inputRead(std::size_t length) noexcept { inputRead_ += length; }
    // A limit stopped decoding: the pulls of decoded bytes give no more, and
    // each container scans the rest of its own bytes as they are.
    bool stopped() const noexcept { return stopped_; }
    // Runs `read`; when a limit stops decoding inside it, runs `rest`, which
    // scans what is left as it is, and stops on.
    template <class Read, class Rest>
    void keepingTheRest(Read&& read, Rest&& rest) {
        try {
            read();
        } catch (const Stopped&) {
            rest();
            throw;
        }
    }

    // Errors of the input itself and limits reached inside libarchive's calls
    // are carried across them and raised again after them.
    void holdSourceError(std::exception_ptr error) { sourceError_ = std::move(error); }
    void rethrowSourceError() {
        if (sourceError_) std::rethrow_exception(std::exchange(sourceError_, nullptr));
    }

    ScanSink& report() noexcept { return report_; }
    // What a container `depth` levels deep tells of its decoded ranges: the
    // outermost one's go to the walk's observer.
    RawCover::Observer observer(unsigned depth) const;
    // The source's bytes from `offset` on are walked `depth` levels deep as
    // they are (an rpm package's payload): the outermost container from
    // here on is the one there.
    void observeDeeper(unsigned depth, std::uint64_t offset) noexcept {
        if (depth != observedDepth_ + 1) return;
        observedDepth_ = depth;
        observedBase_ += offset;
    }
    const LookInsideLimits& limits() const noexcept { return limits_; }

    // Scans what `source` holds as `member`, `depth` containers deep.
    bool walkSource(const Source& source, const std::string& member, unsigned depth, bool plainToCaller);
    // Scans a member's decoded bytes, one level deeper.
    void walkMember(Pull& bytes, const std::string& member, unsigned depth) {
        walkSource(Source{bytes}, member, depth + 1, false);
    }
    // Scans bytes as they are.
    void scanPlain(Pull& bytes, const std::string& member);
    // `bytes` copied out to a temporary file, to be read at offsets of its
    // own. They were counted where they were decoded; a limit reached while
    // they are copied leaves what was copied to be scanned as it is.
    FilePull spool(Pull& bytes, const std::string& member);
    // A regular file to read at offsets of its own: `descriptor`, or when
    // there is none (a member), `bytes` spooled to `spooled`.
    int fileOf(PeekedPull& bytes, int descriptor, const std::string& member, std::optional<FilePull>& spooled);

private:
    void scanDeepest(Pull& bytes, const std::string& member);

    ScanSink& report_;
    const LookInsideLimits& limits_;
    const std::uint64_t sourceSize_;
    const std::span<const Format> formats_;
    const RawCover::Observer observer_;
    unsigned observedDepth_ = 0;
    std::uint64_t observedBase_ = 0;
    std::uint64_t decoded_ = 0;
    std::uint64_t inputRead_ = 0;
    std::uint64_t ats_ = 0;
    bool stopped_ = false;
    std::string stopReason_;
    std::exception_ptr sourceError_;
};

// Decoded bytes handed over by another decoder, counted against the limits.
class CountedPull final : public Pull {
public:
    CountedPull(Walker& walker, Pull& source) : walker_(walker), source_(source) {}
    Bytes next() override {
        if (walker_.stopped()) return {};
        const Bytes block = source_.next();
        walker_.decoded(block.size());
        return block;
    }

private:
    Walker& walker_;
    Pull& source_;
};

}  // namespace quillmark::decode
