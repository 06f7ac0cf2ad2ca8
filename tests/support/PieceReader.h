#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>

namespace quillmark::testing {

// Reads a text the way a read loop would: at most `pieceSize` bytes a call
// (0: a random size from 1 to `randomMost`), 0 at its end.
class PieceReader {
public:
    PieceReader(std::string_view bytes, std::size_t pieceSize, unsigned seed = 7, std::size_t randomMost = 300)
        : bytes_(bytes), pieceSize_(pieceSize), randomMost_(randomMost), random_(seed) {}

    std::size_t operator()(std::uint8_t* into, std::size_t max) {
        const std::size_t wanted = pieceSize_ != 0 ? pieceSize_ : 1 + random_() % randomMost_;
        const std::size_t n = std::min({max, wanted, bytes_.size() - at_});
        std::memcpy(into, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string_view bytes_;
    std::size_t pieceSize_;
    std::size_t randomMost_;
    std::mt19937 random_;
    std::size_t at_ = 0;
};

}  // namespace quillmark::testing
