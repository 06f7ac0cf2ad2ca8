#pragma once

// What the program and a decoder worker (quillmark-decoder) say to each
// other over their channel: frames of a kind byte, a 32-bit length and a
// payload, in the machine's own byte order (both ends are this build).

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmark::worker {

enum class Frame : char {
    Ready = 'R',       // worker -> program once started: "" or why it can't work
    LookInside = 'L',  // program -> worker, with the input's descriptor: a Request
    Address = 'A',     // offset, place length, place, text
    Warning = 'W',     // damaged, place length, place, reason
    Progress = 'P',    // bytes of the input read so far
    Done = 'D',        // status, plain, "@" bytes, message
};

// A frame longer than this is not one the other end wrote.
inline constexpr std::uint32_t kMaxFrame = 1 << 20;
inline constexpr std::size_t kFrameHead = 5;

// One input to look inside; no padding, so that every byte sent is set.
struct Request {
    std::uint64_t size = 0;
    std::uint64_t maxDecoded = 0;
    std::uint64_t maxRatio = 0;
    std::uint64_t seconds = 0;  // the program's time limit for it, 0 for none
    std::uint32_t depth = 0;
    std::uint8_t plainToCaller = 0;
    std::uint8_t atOffsets = 0;  // the descriptor is a regular file, readable at offsets
    std::uint8_t wholeLocalParts = 0;
    std::uint8_t unused = 0;
};
static_assert(sizeof(Request) == 40);

struct Done {
    std::int32_t status = 0;
    std::uint8_t plain = 0;
    std::uint64_t ats = 0;
};

// Appends frames to a buffer.
class FrameWriter {
public:
    std::string bytes;

    void request(const Request& request) { frame(Frame::LookInside, raw(request)); }
    void address(std::string_view place, std::string_view text, std::uint64_t offset) {
        placed(Frame::Address, offset, place, text);
    }
    void warning(std::string_view place, std::string_view reason, bool damaged) {
        placed(Frame::Warning, static_cast<std::uint8_t>(damaged ? 1 : 0), place, reason.substr(0, kMaxFrame / 2));
    }
    void ready(std::string_view failure) { frame(Frame::Ready, failure.substr(0, kMaxFrame)); }
    void progress(std::uint64_t read) { frame(Frame::Progress, raw(read)); }
    void done(const Done& done, std::string_view message) {
        message = message.substr(0, kMaxFrame / 2);
        start(Frame::Done, sizeof done.status + sizeof done.plain + sizeof done.ats + message.size());
        append(raw(done.status));
        append(raw(done.plain));
        append(raw(done.ats));
        append(message);
    }

private:
    template <class T>
    static std::string_view raw(const T& value) {
        return {reinterpret_cast<const char*>(&value), sizeof value};
    }
    // A frame of a place: `head`, the place's length, the place (cut so that
    // the frame stays within kMaxFrame) and `text`.
    template <class Head>
    void placed(Frame kind, const Head& head, std::string_view place, std::string_view text) {
        const std::size_t rest = sizeof head + sizeof(std::uint32_t) + text.size();
        place = place.substr(0, rest < kMaxFrame ? kMaxFrame - rest : 0);
        const auto placeLength = static_cast<std::uint32_t>(place.size());
        start(kind, rest + place.size());
        append(raw(head));
        append(raw(placeLength));
        append(place);
        append(text);
    }
    void start(Frame kind, std::size_t length) {
        bytes.push_back(static_cast<char>(kind));
        append(raw(static_cast<std::uint32_t>(length)));
    }
    void frame(Frame kind, std::string_view payload) {
        start(kind, payload.size());
        append(payload);
    }
    void append(std::string_view piece) { bytes.append(piece); }
};

// Reads the fields of one frame's payload in order; every read is checked.
class PayloadReader {
public:
    explicit PayloadReader(std::string_view payload) : rest_(payload) {}
    template <class T>
    bool take(T& value) {
        if (rest_.size() < sizeof value) return false;
        std::memcpy(&value, rest_.data(), sizeof value);
        rest_.remove_prefix(sizeof value);
        return true;
    }
    bool take(std::string_view& piece, std::size_t length) {
        if (rest_.size() < length) return false;
        piece = rest_.substr(0, length);
        rest_.remove_prefix(length);
        return true;
    }
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

// Cuts whole frames off the front of what was received.
class FrameReader {
public:
    struct Next {
        Frame kind;
        std::string_view payload;  // valid until the next call
    };

    void add(const char* bytes, std::size_t size) {
        if (taken_ > 0 && taken_ == buffer_.size()) buffer_.clear(), taken_ = 0;
        buffer_.append(bytes, size);
    }
    // Takes `bytes` over whole when nothing is left to read, else appends them.
    void add(std::string&& bytes) {
        if (taken_ == buffer_.size()) {
            buffer_ = std::move(bytes);
            taken_ = 0;
        } else {
            add(bytes.data(), bytes.size());
        }
    }
    // The next whole frame; nothing when more bytes are needed. Sets `broken`
    // when the bytes are not a frame.
    std::optional<Next> next(bool& broken) {
        if (taken_ > (1u << 16) && taken_ * 2 > buffer_.size()) buffer_.erase(0, taken_), taken_ = 0;
        if (buffer_.size() - taken_ < kFrameHead) return std::nullopt;
        std::uint32_t length = 0;
        std::memcpy(&length, buffer_.data() + taken_ + 1, sizeof length);
        if (length > kMaxFrame) {
            broken = true;
            return std::nullopt;
        }
        if (buffer_.size() - taken_ - kFrameHead < length) return std::nullopt;
        const Next frame{static_cast<Frame>(buffer_[taken_]),
                         std::string_view(buffer_).substr(taken_ + kFrameHead, length)};
        taken_ += kFrameHead + length;
        return frame;
    }

private:
    std::string buffer_;
    std::size_t taken_ = 0;
};

// What an Address or a Warning frame holds.
struct Placed {
    std::uint64_t offset = 0;  // an address's
    bool damaged = false;      // a warning's
    std::string_view place;
    std::string_view text;  // the address, or the reason
};

// Reads an Address or a Warning frame; nothing for another kind, or one cut short.
inline std::optional<Placed> ReadPlaced(const FrameReader::Next& frame) {
    PayloadReader payload(frame.payload);
    Placed placed;
    std::uint8_t damaged = 0;
    std::uint32_t placeLength = 0;
    if (frame.kind == Frame::Address ? !payload.take(placed.offset)
                                     : frame.kind != Frame::Warning || !payload.take(damaged))
        return std::nullopt;
    if (!payload.take(placeLength) || !payload.take(placed.place, placeLength)) return std::nullopt;
    placed.damaged = damaged != 0;
    placed.text = payload.rest();
    return placed;
}

}  // namespace quillmark::worker
