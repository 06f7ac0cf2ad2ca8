// Compressed streams read with their own libraries (zlib, libbz2, liblzma,
// libzstd, liblz4),
// which say exactly how far each member's compressed data goes: what follows
// a stream's end, a gzip member's stored name and whatever fails to decode
// are scanned as the file's own bytes.

#include <bzlib.h>
#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/decode/Numbers.h"
#include "engine/decode/RawCover.h"
#include "engine/decode/Walker.h"

namespace quillmark::decode {

namespace {

// How a member's first bytes read: more are needed, they start a member
// whose compressed data follows `length` bytes of header, or they don't.
struct HeaderRead {
    enum { More, Member, NotAMember } kind = More;
    std::size_t length = 0;
};

struct Step {
    std::size_t consumed = 0;
    std::size_t produced = 0;
    enum { More, End, Failed } state = More;
    // How many bytes the decoder wants next, when it tells (0 when not).
    std::size_t wanted = 0;
};

// One compression format, a member at a time.
class Codec {
public:
    virtual ~Codec() = default;
    // Reads a member's header from its first bytes (`atEnd`: no more follow),
    // and makes ready to decode the member when they start one.
    virtual HeaderRead header(Bytes in, bool atEnd) = 0;
    // Decodes from `in` into `out`; End once the member's last byte is taken.
    virtual Step decode(Bytes in, std::uint8_t* out, std::size_t room) = 0;
    // Why decoding failed.
    virtual std::string failure() const = 0;
    // How many bytes a member's decoding wants first, when it tells.
    virtual std::size_t firstWanted() const { return 0; }
};

// A step of a decoder that names its errors and ends a member on a zero status.
Step stepOf(std::size_t consumed, std::size_t produced, const char* error, bool ended, std::string& failure) {
    Step step{consumed, produced};
    if (error != nullptr) {
        failure = error;
        step.state = Step::Failed;
    } else if (ended) {
        step.state = Step::End;
    }
    return step;
}

HeaderRead memberWhen(Bytes in, bool atEnd, std::string_view magic) {
    const std::size_t seen = std::min(in.size(), magic.size());
    if (!std::equal(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(seen), magic.begin(),
                    [](std::uint8_t byte, char expected) { return byte == static_cast<std::uint8_t>(expected); }))
        return {HeaderRead::NotAMember};
    if (seen < magic.size()) return {atEnd ? HeaderRead::NotAMember : HeaderRead::More};
    return {HeaderRead::Member, 0};
}

class GzipCodec final : public Codec {
public:
    GzipCodec() {
        if (inflateInit2(&zlib_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~GzipCodec() override { inflateEnd(&zlib_); }
    GzipCodec(const GzipCodec&) = delete;
    GzipCodec& operator=(const GzipCodec&) = delete;

    HeaderRead header(Bytes in, bool atEnd) override {
        constexpr std::uint8_t kExtra = 4, kName = 8, kComment = 16, kHeaderCrc = 2;
        const HeaderRead magic = memberWhen(in, atEnd, "\x1f\x8b\x08");
        if (magic.kind != HeaderRead::Member) return magic;
        const HeaderRead more{atEnd ? HeaderRead::NotAMember : HeaderRead::More};
        if (in.size() < 10) return more;
        const std::uint8_t flags = in[3];
        if ((flags & 0xe0) != 0) return {HeaderRead::NotAMember};
        std::size_t at = 10;
        if ((flags & kExtra) != 0) {
            if (in.size() < at + 2) return more;
            at += 2 + LittleEndian<2>(in.data() + at);
        }
        for (const std::uint8_t text : {kName, kComment}) {
            if ((flags & text) == 0) continue;
            const auto end = std::find(in.begin() + static_cast<std::ptrdiff_t>(std::min(at, in.size())), in.end(), 0);
            if (end == in.end()) return more;
            at = static_cast<std::size_t>(end - in.begin()) + 1;
        }
        if ((flags & kHeaderCrc) != 0) at += 2;
        if (in.size() < at) return more;
        inflateReset(&zlib_);
        crc_ = crc32(0, nullptr, 0);
        length_ = 0;
        trailer_.clear();
        return {HeaderRead::Member, at};
    }

    Step decode(Bytes in, std::uint8_t* out, std::size_t room) override {
        Step step;
        if (!inTrailer_) {
            zlib_.next_in = const_cast<Bytef*>(in.data());
            zlib_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), 1U << 30));
            zlib_.next_out = out;
            zlib_.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 1U << 30));
            const int status = inflate(&zlib_, Z_NO_FLUSH);
            step.consumed = static_cast<std::size_t>(zlib_.next_in - in.data());
            step.produced = static_cast<std::size_t>(zlib_.next_out - out);
            crc_ = crc32(crc_, out, static_cast<uInt>(step.produced));
            length_ += step.produced;
            if (status == Z_MEM_ERROR) throw std::bad_alloc();
            if (status == Z_STREAM_END) {
                inTrailer_ = true;
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                failure_ = zlib_.msg != nullptr ? zlib_.msg : "damaged data";
                step.state = Step::Failed;
            }
            return step;
        }
        step.consumed = std::min(in.size(), 8 - trailer_.size());
        trailer_.insert(trailer_.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(step.consumed));
        if (trailer_.size() < 8) return step;
        inTrailer_ = false;
        if (Little32(trailer_.data()) != crc_ || Little32(trailer_.data() + 4) != static_cast<std::uint32_t>(length_)) {
            failure_ = "checksum mismatch";
            step.state = Step::Failed;
        } else {
            step.state = Step::End;
        }
        return step;
    }

    std::string failure() const override { return failure_; }

private:
    z_stream zlib_{};
    uLong crc_ = 0;
    std::uint64_t length_ = 0;
    bool inTrailer_ = false;
    std::vector<std::uint8_t> trailer_;
    std::string failure_;
};

class Bzip2Codec final : public Codec {
public:
    ~Bzip2Codec() override { end(); }

    HeaderRead header(Bytes in, bool atEnd) override {
        const HeaderRead magic = memberWhen(in, atEnd, "BZh");
        if (magic.kind != HeaderRead::Member) return magic;
        if (in.size() < 4) return {atEnd ? HeaderRead::NotAMember : HeaderRead::More};
        if (in[3] < '1' || in[3] > '9') return {HeaderRead::NotAMember};
        end();
        bzip_ = bz_stream{};
        if (BZ2_bzDecompressInit(&bzip_, 0, 0) != BZ_OK) throw std::bad_alloc();
        open_ = true;
        return magic;
    }

    Step decode(Bytes in, std::uint8_t* out, std::size_t room) override {
        bzip_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
        bzip_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in.size(), 1U << 30));
        bzip_.next_out = reinterpret_cast<char*>(out);
        bzip_.avail_out = static_cast<unsigned>(std::min<std::size_t>(room, 1U << 30));
        const int status = BZ2_bzDecompress(&bzip_);
        Step step;
        step.consumed = static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(bzip_.next_in) - in.data());
        step.produced = static_cast<std::size_t>(reinterpret_cast<std::uint8_t*>(bzip_.next_out) - out);
        if (status == BZ_MEM_ERROR) throw std::bad_alloc();
        if (status == BZ_STREAM_END) step.state = Step::End;
        if (status != BZ_OK && status != BZ_STREAM_END) {
            failure_ = status == BZ_DATA_ERROR ? "damaged data" : "bzip2 error " + std::to_string(status);
            step.state = Step::Failed;
        }
        return step;
    }

    std::string failure() const override { return failure_; }

private:
    void end() {
        if (open_) BZ2_bzDecompressEnd(&bzip_);
        open_ = false;
    }
    bz_stream bzip_{};
    bool open_ = false;
    std::string failure_;
};

class XzCodec final : public Codec {
    static constexpr unsigned kMostThreads = 4;

public:
    ~XzCodec() override { lzma_end(&xz_); }

    HeaderRead header(Bytes in, bool atEnd) override {
        const HeaderRead magic = memberWhen(in, atEnd,
                                            std::string_view("\xfd"
                                                             "7zXZ\0",
                                                             6));
        if (magic.kind != HeaderRead::Member) return magic;
        // A dictionary past this is refused rather than allocated.
        constexpr std::uint64_t kMemoryLimit = 1ULL << 30;
        // Blocks that name their sizes (as threaded writers such as dpkg-deb
        // make them) are decoded in parallel.
        lzma_mt threading{};
        threading.threads = std::clamp(std::thread::hardware_concurrency(), 1U, kMostThreads);
        threading.memlimit_threading = kMemoryLimit;
        threading.memlimit_stop = kMemoryLimit;
        const lzma_ret status = lzma_stream_decoder_mt(&xz_, &threading);
        if (status == LZMA_MEM_ERROR) throw std::bad_alloc();
        return status == LZMA_OK ? magic : HeaderRead{HeaderRead::NotAMember};
    }

    Step decode(Bytes in, std::uint8_t* out, std::size_t room) override {
        xz_.next_in = in.data();
        xz_.avail_in = in.size();
        xz_.next_out = out;
        xz_.avail_out = room;
        const lzma_ret status = lzma_code(&xz_, LZMA_RUN);
        Step step;
        step.consumed = static_cast<std::size_t>(xz_.next_in - in.data());
        step.produced = static_cast<std::size_t>(xz_.next_out - out);
        if (status == LZMA_MEM_ERROR) throw std::bad_alloc();
        if (status == LZMA_STREAM_END) step.state = Step::End;
        if (status != LZMA_OK && status != LZMA_STREAM_END && status != LZMA_BUF_ERROR) {
            failure_ = status == LZMA_MEMLIMIT_ERROR ? "needs more than 1 GiB of memory" : "damaged data";
            step.state = Step::Failed;
        }
        return step;
    }

    std::string failure() const override { return failure_; }

private:
    lzma_stream xz_ = LZMA_STREAM_INIT;
    std::string failure_;
};

class ZstdCodec final : public Codec {
public:
    ZstdCodec() : zstd_(ZSTD_createDStream()) {
        if (zstd_ == nullptr) throw std::bad_alloc();
    }
    ~ZstdCodec() override { ZSTD_freeDStream(zstd_); }
    ZstdCodec(const ZstdCodec&) = delete;
    ZstdCodec& operator=(const ZstdCodec&) = delete;

    HeaderRead header(Bytes in, bool atEnd) override {
        const HeaderRead magic = memberWhen(in, atEnd, "\x28\xb5\x2f\xfd");
        if (magic.kind == HeaderRead::Member) ZSTD_DCtx_reset(zstd_, ZSTD_reset_session_only);
        return magic;
    }

    Step decode(Bytes in, std::uint8_t* out, std::size_t room) override {
        ZSTD_inBuffer input{in.data(), in.size(), 0};
        ZSTD_outBuffer output{out, room, 0};
        const std::size_t status = ZSTD_decompressStream(zstd_, &output, &input);
        const bool failed = ZSTD_isError(status) != 0;
        Step step = stepOf(input.pos, output.pos, failed ? ZSTD_getErrorName(status) : nullptr, status == 0, failure_);
        if (!failed) step.wanted = status;
        return step;
    }

    std::string failure() const override { return failure_; }
    // The magic number and the frame descriptor, which tells the rest of the header.
    std::size_t firstWanted() const override { return 5; }

private:
    ZSTD_DStream* zstd_;
    std::string failure_;
};

class Lz4Codec final : public Codec {
public:
    Lz4Codec() {
        if (LZ4F_isError(LZ4F_createDecompressionContext(&lz4_, LZ4F_VERSION)) != 0) throw std::bad_alloc();
    }
    ~Lz4Codec() override { LZ4F_freeDecompressionContext(lz4_); }
    Lz4Codec(const Lz4Codec&) = delete;
    Lz4Codec& operator=(const Lz4Codec&) = delete;

    HeaderRead header(Bytes in, bool atEnd) override {
        const HeaderRead magic = memberWhen(in, atEnd, "\x04\x22\x4d\x18");
        if (magic.kind == HeaderRead::Member) LZ4F_resetDecompressionContext(lz4_);
        return magic;
    }

    Step decode(Bytes in, std::uint8_t* out, std::size_t room) override {
        std::size_t produced = room;
        std::size_t consumed = in.size();
        const std::size_t status = LZ4F_decompress(lz4_, out, &produced, in.data(), &consumed, nullptr);
        const bool failed = LZ4F_isError(status) != 0;
        Step step = stepOf(consumed, produced, failed ? LZ4F_getErrorName(status) : nullptr, status == 0, failure_);
        if (!failed) step.wanted = status;
        return step;
    }

    std::string failure() const override { return failure_; }
    std::size_t firstWanted() const override { return LZ4F_HEADER_SIZE_MIN; }

private:
    LZ4F_dctx* lz4_ = nullptr;
    std::string failure_;
};

// A compressed stream's decoded bytes, one member after another; the
// stream's own bytes go to `cover`, with each member's compressed data as a
// decoded range once it gave a byte. Past the last member, or from where a
// member fails, the rest is the file's own.
class StreamPull final : public Pull {
public:
    StreamPull(Walker& walker, Pull& source, Codec& codec, RawCover& cover, const std::string& member)
        : walker_(walker), source_(source), codec_(codec), cover_(cover), member_(member), out_(256 << 10) {}

    Bytes next() override {
        if (walker_.stopped()) return {};
        for (;;) {
            const Bytes in(input_.data() + inputFrom_, input_.size() - inputFrom_);
            if (state_ == State::Rest) {
                drain();
                return {};
            }
            if (state_ == State::Header) {
                if (in.empty() && ended_) return {};
                const HeaderRead header = codec_.header(in, ended_);
                if (header.kind == HeaderRead::More && in.size() < kLongestHeader) {
                    fill();
                    continue;
                }
                if (header.kind != HeaderRead::Member) {
                    // Not a member: the first is damage, a later one trailing data.
                    if (members_ == 0) damaged("not a compressed stream");
                    state_ = State::Rest;
                    continue;
                }
                ++members_;
                wanted_ = codec_.firstWanted();
                consume(header.length);
                dataBegin_ = position();
                producedInMember_ = 0;
                cover_.settle(dataBegin_);
                state_ = State::Data;
                continue;
            }
            if (in.empty()) {
                if (!ended_) {
                    fill();
                    continue;
                }
                damaged("cut short");
                state_ = State::Rest;
                continue;
            }
            // A decoder that tells how much it wants is given no more: what
            // it would take in beyond a block it can't finish is not its.
            const Step step =
                codec_.decode(wanted_ > 0 ? in.first(std::min(in.size(), wanted_)) : in, out_.data(), out_.size());
            wanted_ = step.wanted;
            consume(step.consumed);
            producedInMember_ += step.produced;
            // The data is the member's once it gives a byte; until then it may
            // be no compressed data at all, to be scanned as itself. Input a
            // decoder takes in without giving anything for it yet (a block
            // that announces more bytes than follow) counts as read only
            // once something comes of it.
            if (producedInMember_ > 0 && (step.produced > 0 || step.state == Step::End)) {
                cover_.decoded(dataBegin_, position());
                cover_.settle(position());
            }
            if (step.state == Step::End) state_ = State::Header;
            if (step.state == Step::Failed) {
                damaged(codec_.failure());
                state_ = State::Rest;
            }
            walker_.decoded(step.produced);
            if (step.produced > 0) return {out_.data(), step.produced};
            if (step.consumed == 0 && step.produced == 0 && step.state == Step::More) {
                // No progress: the member needs bytes that are not there.
                if (!ended_) {
                    fill();
                    continue;
                }
                damaged("cut short");
                state_ = State::Rest;
            }
        }
    }

    // What is left of the stream is its own bytes: decoding stopped.
    void rest() {
        state_ = State::Rest;
        drain();
    }

private:
    enum class State { Header, Data, Rest };
    // The longest gzip header read: a stored name or comment past it is not one.
    static constexpr std::size_t kLongestHeader = 1 << 20;

    std::uint64_t position() const { return inputBase_ + inputFrom_; }

    void consume(std::size_t length) { inputFrom_ += length; }

    void fill() {
        if (ended_) return;
        const Bytes block = source_.next();
        if (block.empty()) {
            ended_ = true;
            return;
        }
        cover_.take(block);
        inputBase_ += inputFrom_;
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(inputFrom_));
        inputFrom_ = 0;
        input_.insert(input_.end(), block.begin(), block.end());
    }

    void drain() {
        input_.clear();
        inputFrom_ = 0;
        cover_.settle(std::numeric_limits<std::uint64_t>::max());
        while (!ended_) fill();
        input_.clear();
    }

    void damaged(const std::string& reason) { walker_.report().warning(member_, reason, Notice::Damaged); }

    Walker& walker_;
    Pull& source_;
    Codec& codec_;
    RawCover& cover_;
    const std::string& member_;
    std::vector<std::uint8_t> input_;
    std::size_t inputFrom_ = 0;
    std::uint64_t inputBase_ = 0;  // the offset of input_[0]
    bool ended_ = false;
    State state_ = State::Header;
    std::size_t members_ = 0;
    std::uint64_t dataBegin_ = 0;
    std::uint64_t producedInMember_ = 0;
    std::size_t wanted_ = 0;
    std::vector<std::uint8_t> out_;
};

std::unique_ptr<Codec> CodecFor(Compression compression) {
    switch (compression) {
        case Compression::Gzip:
            return std::make_unique<GzipCodec>();
        case Compression::Bzip2:
            return std::make_unique<Bzip2Codec>();
        case Compression::Xz:
            return std::make_unique<XzCodec>();
        case Compression::Zstd:
            return std::make_unique<ZstdCodec>();
        case Compression::Lz4:
            return std::make_unique<Lz4Codec>();
        default:
            return nullptr;
    }
}

}  // namespace

void Walker::scanStream(PeekedPull& bytes, const std::string& member, unsigned depth) {
    const std::unique_ptr<Codec> codec = CodecFor(CompressionOf(bytes.head()));
    if (!codec) {
        scanArchive(bytes, nullptr, member, depth);
        return;
    }
    RawCover cover(report_, member);
    StreamPull decoded(*this, bytes, *codec, cover, member);
    const auto finish = [&] { ats_ += cover.finish(); };
    // Every walk reads its source to the end, so the stream's last bytes reach the cover.
    keepingTheRest([&] { walkMember(decoded, member, depth); },
                   [&] {
                       decoded.rest();
                       finish();
                   });
    finish();
}

}  // namespace quillmark::decode
