#pragma once

#include <cstddef>
#include <string_view>

namespace quillmark {

// A UTF-8 sequence read at the start of a text.
struct Utf8Sequence {
    char32_t code = 0;
    std::size_t length = 0;  // 0: the bytes there are no valid UTF-8 (bad lead, overlong, surrogate, cut short)
};

inline Utf8Sequence Utf8At(std::string_view text) {
    if (text.empty()) return {};
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, smallest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, smallest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, smallest = 0x10000;
    if (length == 0 || text.size() < length) return {};
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return {};
        code = (code << 6) | (next & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {code, length};
}

}  // namespace quillmark
