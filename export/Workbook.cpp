/*
 * Turns cell bytes into Unicode code points and back, and cuts text to what a workbook cell can
 * hold. Decoding accepts any byte sequence: what is not valid UTF-8 comes through byte by byte, so
 * no input makes it fail. The cut decodes, counts and encodes again, so a shortened text is valid
 * UTF-8 even if it held stray bytes, while a text within the limit keeps its bytes untouched.
 */
#include "export/Workbook.h"

namespace quillmark {

std::u32string DecodeCellText(const std::string& bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = p[i];
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // The length test comes before the loop reads p[i + k], so a sequence truncated at the end
        // of the text never reads past it.
        bool valid = length > 0 && i + length <= n;
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past U+10FFFF: C0 AF would give 0x2F,
        // below the 0x80 a two-byte form must reach.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && c >= kSmallest[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (valid) {
            out.push_back(c);
            i += length;
        } else {
            // Only the lead is consumed, and the next byte is tried as a lead of its own: E2 82 41
            // gives U+00E2, U+0082 and "A".
            out.push_back(lead);
            ++i;
        }
    }
    return out;
}

bool CutToCellLimit(std::string& text) {
    // A character never takes more code units than bytes.
    if (text.size() <= kMaxCellUnits) return false;
    std::u32string characters = DecodeCellText(text);
    std::size_t units = 0, kept = 0;
    for (; kept < characters.size(); ++kept) {
        // With 32,766 units counted, a character above U+FFFF would make 32,768, so the loop stops
        // before it and the text keeps 32,766.
        units += characters[kept] > 0xFFFF ? 2 : 1;
        if (units > kMaxCellUnits) break;
    }
    if (kept == characters.size()) return false;
    characters.resize(kept);
    text = EncodeUtf8(characters);
    return true;
}

std::string EncodeUtf8(const std::u32string& text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace quillmark
