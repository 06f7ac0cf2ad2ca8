// The compression formats read with their own libraries (zlib, libbz2,
// liblzma, libzstd, liblz4), which say exactly how far each member's
// compressed data goes.
#include "engine/decode/formats/Codecs.h"

#include <bzlib.h>
#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/decode/walk/Numbers.h"

namespace quillmark::decode {

namespace {

// A step of a decoder that names its errors and ends a member on a zero status.
Step stepOf(std::size_t consumed, std::size_t produced, const char* error, bool ended, std::string& failure) {
    Step step{consumed, produced};
    // An error outranks the end flag; with neither, the state stays More, its default.
    if (error != nullptr) {
        failure = error;
        step.state = Step::Failed;
    } else if (ended) {
        step.state = Step::End;
    }
    return step;
}

// Compares only as many bytes as have arrived. Two bytes that match a three-byte magic give More,
// or NotAMember when no more follow; empty input matches trivially and goes the same way. A match
// reports length 0, so the magic stays in the data for decoders that parse their own header.
HeaderRead memberWhen(Bytes in, bool atEnd, std::string_view magic) {
    const std::size_t seen = std::min(in.size(), magic.size());
    if (!std::equal(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(seen), magic.begin(),
                    [](std::uint8_t byte, char expected) { return byte == static_cast<std::uint8_t>(expected); }))
        return {HeaderRead::NotAMember};
    if (seen < magic.size()) return {atEnd ? HeaderRead::NotAMember : HeaderRead::More};
    return {HeaderRead::Member, 0};
}

}  // namespace

Inflater::Inflater(Wrapping wrapping) {
    // Negative window bits make zlib expect bare deflate data; positive ones make it read the zlib
    // header and check the trailing checksum itself.
    if (inflateInit2(&zlib_, wrapping == Wrapping::Raw ? -MAX_WBITS : MAX_WBITS) != Z_OK) throw std::bad_alloc();
}

Inflater::~Inflater() { inflateEnd(&zlib_); }

// Keeps the memory zlib has allocated and the wrapping chosen at construction, so one Inflater can
// serve many members.
void Inflater::reset() { inflateReset(&zlib_); }

Step Inflater::step(Bytes in, std::uint8_t* out, std::size_t room) {
    zlib_.next_in = const_cast<Bytef*>(in.data());
    // zlib counts in 32-bit fields, so a call is offered at most 1 GiB each way. Input beyond that
    // isn't lost: it goes uncounted in `consumed`, and the caller offers it again.
    zlib_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), 1U << 30));
    zlib_.next_out = out;
    zlib_.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 1U << 30));
    const int status = inflate(&zlib_, Z_NO_FLUSH);
    Step step;
    step.consumed = static_cast<std::size_t>(zlib_.next_in - in.data());
    step.produced = static_cast<std::size_t>(zlib_.next_out - out);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    // Z_BUF_ERROR only means that no progress was possible with this input and room, so it leaves
    // the state at More instead of failing.
    if (status == Z_STREAM_END) {
        step.state = Step::End;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
        // zlib leaves `msg` null for some statuses, such as a stream that asks for a preset
        // dictionary.
        failure_ = zlib_.msg != nullptr ? zlib_.msg : "damaged data";
        step.state = Step::Failed;
    }
    return step;
}

namespace {

// Parses the gzip header itself and inflates the body as raw deflate, so the checksum and length
// that zlib would otherwise verify are tracked here and compared with the eight-byte trailer. A
// member passes through header(), then decode() calls that inflate, then decode() calls that
// gather the trailer.
class GzipCodec final : public Codec {
public:
    HeaderRead header(Bytes in, bool atEnd) override {
        constexpr std::uint8_t kExtra = 4, kName = 8, kComment = 16, kHeaderCrc = 2;
        const HeaderRead magic = memberWhen(in, atEnd, "\x1f\x8b\x08");
        if (magic.kind != HeaderRead::Member) return magic;
        // The answer wherever the header runs past the input: wait for more, or give up at the
        // end. Nothing is kept between tries, so each call parses from the first byte again.
        const HeaderRead more{atEnd ? HeaderRead::NotAMember : HeaderRead::More};
        if (in.size() < 10) return more;
        const std::uint8_t flags = in[3];
        // The top three flag bits are reserved in the format; a header that sets one could hold
        // fields this parser can't step over.
        if ((flags & 0xe0) != 0) return {HeaderRead::NotAMember};
        std::size_t at = 10;
        if ((flags & kExtra) != 0) {
            if (in.size() < at + 2) return more;
            // Two bytes of size, then the field itself: a size of 6 moves `at` from 10 to 18. That
            // may lie past the input, which the later steps allow for.
            at += 2 + LittleEndian<2>(in.data() + at);
        }
        for (const std::uint8_t text : {kName, kComment}) {
            if ((flags & text) == 0) continue;
            // Clamped because the extra field may have moved `at` past the input; the search is
            // then empty and more is asked for. A name "a.txt" at 10 has its zero at 15, so `at`
            // becomes 16.
            const auto end = std::find(in.begin() + static_cast<std::ptrdiff_t>(std::min(at, in.size())), in.end(), 0);
            if (end == in.end()) return more;
            at = static_cast<std::size_t>(end - in.begin()) + 1;
        }
        if ((flags & kHeaderCrc) != 0) at += 2;
        // Also catches an extra field or header checksum that isn't all there yet. The decoding
        // state is touched only after this.
        if (in.size() < at) return more;
        inflater_.reset();
        crc_ = crc32(0, nullptr, 0);
        length_ = 0;
        trailer_.clear();
        return {HeaderRead::Member, at};
    }

    Step decode(Bytes in, std::uint8_t* out, std::size_t room) override {
        Step step;
        if (!inTrailer_) {
            step = inflater_.step(in, out, room);
            // The checksum covers the decompressed bytes. The cast can't truncate, since the
            // inflater produces at most 1 GiB a step.
            crc_ = crc32(crc_, out, static_cast<uInt>(step.produced));
            length_ += step.produced;
            if (step.state == Step::End) {
                // The deflate data has ended but the member hasn't: the state goes back to More so
                // that the caller returns with the trailer's bytes.
                inTrailer_ = true;
                step.state = Step::More;
            } else if (step.state == Step::Failed) {
                failure_ = inflater_.failure();
            }
            return step;
        }
        // The trailer may be split between calls: with 3 bytes held, at most 5 more are taken.
        // What follows is left unconsumed for the next member.
        step.consumed = std::min(in.size(), 8 - trailer_.size());
        trailer_.insert(trailer_.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(step.consumed));
        if (trailer_.size() < 8) return step;
        // Cleared before the comparison, so either outcome leaves decode() set to inflate again.
        inTrailer_ = false;
        // The trailer holds the checksum, then the length modulo 2^32, hence the cast: 5 GiB of
        // output (5368709120) is stored as 1073741824.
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
    Inflater inflater_{Inflater::Wrapping::Raw};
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
        // The fourth byte is the block size digit, from 1 to 9 in units of 100,000 bytes.
        if (in[3] < '1' || in[3] > '9') return {HeaderRead::NotAMember};
        // Frees the previous member's decoder before the stream is zeroed; the other way round,
        // its memory would be leaked.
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
            // Other statuses are given by number: decoding on after a member's end without a new
            // header() gives "bzip2 error -1", a sequence error.
            failure_ = status == BZ_DATA_ERROR ? "damaged data" : "bzip2 error " + std::to_string(status);
            step.state = Step::Failed;
        }
        return step;
    }

    std::string failure() const override { return failure_; }

private:
    // `open_` makes this harmless before the first header() and when repeated, so both header()
    // and the destructor can call it.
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
        // The length is given because the magic ends in a zero byte, which a plain C string would
        // lose. The literal is split because "7" is a hex digit and would be read as part of the
        // \xfd escape.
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
        // hardware_concurrency() may return 0 when it can't tell, which becomes 1; 16 cores become
        // 4.
        threading.threads = std::clamp(std::thread::hardware_concurrency(), 1U, kMostThreads);
        // Passing this limit makes liblzma use fewer threads; passing `memlimit_stop` makes
        // decoding fail with LZMA_MEMLIMIT_ERROR.
        threading.memlimit_threading = kMemoryLimit;
        threading.memlimit_stop = kMemoryLimit;
        // liblzma can set up a new decoder on a stream already in use, so no lzma_end is needed
        // between members. Without the flag for concatenated streams, decoding ends with each
        // stream.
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
        // LZMA_BUF_ERROR reports a lack of progress, not damage, and decoding can go on once there
        // is more input or room.
        if (status != LZMA_OK && status != LZMA_STREAM_END && status != LZMA_BUF_ERROR) {
            // The size in this message repeats kMemoryLimit from header(), so the two must change
            // together.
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
    // The context is a raw pointer freed in the destructor; a copy would free it twice.
    ZstdCodec(const ZstdCodec&) = delete;
    ZstdCodec& operator=(const ZstdCodec&) = delete;

    HeaderRead header(Bytes in, bool atEnd) override {
        const HeaderRead magic = memberWhen(in, atEnd, "\x28\xb5\x2f\xfd");
        // Drops whatever a previous frame left unfinished but keeps the context and its
        // parameters.
        if (magic.kind == HeaderRead::Member) ZSTD_DCtx_reset(zstd_, ZSTD_reset_session_only);
        return magic;
    }

    Step decode(Bytes in, std::uint8_t* out, std::size_t room) override {
        ZSTD_inBuffer input{in.data(), in.size(), 0};
        ZSTD_outBuffer output{out, room, 0};
        // Returns 0 once a frame is decoded and fully flushed, an error code, or else a hint of
        // how much input to offer next.
        const std::size_t status = ZSTD_decompressStream(zstd_, &output, &input);
        const bool failed = ZSTD_isError(status) != 0;
        Step step = stepOf(input.pos, output.pos, failed ? ZSTD_getErrorName(status) : nullptr, status == 0, failure_);
        // Error codes are very large size_t values, so they mustn't pass for a byte count.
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
        // Both sizes go in as what is available and come back as what was used.
        std::size_t produced = room;
        std::size_t consumed = in.size();
        const std::size_t status = LZ4F_decompress(lz4_, out, &produced, in.data(), &consumed, nullptr);
        const bool failed = LZ4F_isError(status) != 0;
        Step step = stepOf(consumed, produced, failed ? LZ4F_getErrorName(status) : nullptr, status == 0, failure_);
        if (!failed) step.wanted = status;
        return step;
    }

    std::string failure() const override { return failure_; }
    // The shortest header an LZ4 frame can have; the status of the first decode() then tells how
    // much more is wanted.
    std::size_t firstWanted() const override { return LZ4F_HEADER_SIZE_MIN; }

private:
    LZ4F_dctx* lz4_ = nullptr;
    std::string failure_;
};

}  // namespace

// Each call makes a new codec, since a codec holds the state of the member being decoded. Callers
// must be ready for null.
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

}  // namespace quillmark::decode
