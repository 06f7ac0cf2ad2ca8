#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/decode/Container.h"
#include "engine/decode/walk/Pull.h"

namespace quillmark::decode {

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

// zlib's inflate, a step at a time, over raw deflate data (a gzip member's)
// or a zlib stream (a PDF's Flate stream); End at the data's end.
class Inflater {
public:
    enum class Wrapping { Raw, Zlib };
    explicit Inflater(Wrapping wrapping);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    // Ready for new data.
    void reset();
    Step step(Bytes in, std::uint8_t* out, std::size_t room);
    const std::string& failure() const { return failure_; }

private:
    z_stream zlib_{};
    std::string failure_;
};

// The codec of `compression`; nothing for compress, which libarchive reads.
std::unique_ptr<Codec> CodecFor(Compression compression);

}  // namespace quillmark::decode
