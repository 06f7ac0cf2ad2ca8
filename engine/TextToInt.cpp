/*
 * Parses a 32-bit integer from text in one pass: blanks are skipped, a prefix selects hexadecimal,
 * and anything else is read as decimal with an optional sign. Both branches check the range after
 * each digit, so the 64-bit accumulator can't overflow however long the text is.
 */
#include "engine/TextToInt.h"

#include <stdexcept>
#include <string>

namespace quillmark {

namespace {

[[noreturn]] void invalid(std::string_view text) {
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::int32_t StrToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::string_view rest = text.substr(i);

    bool hex = false;
    // The prefix is looked for before a sign, so "-$10" is read as decimal and fails at the "$".
    if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        hex = true;
        rest.remove_prefix(1);
    } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        hex = true;
        rest.remove_prefix(2);
    }
    if (hex) {
        if (rest.empty()) invalid(text);
        std::uint64_t value = 0;
        for (const char c : rest) {
            const int digit = hexDigit(c);
            if (digit < 0) invalid(text);
            value = value * 16 + static_cast<std::uint64_t>(digit);
            if (value > 0xFFFFFFFFULL) invalid(text);
        }
        // Keeps the 32 bits as they are, so "$FFFFFFFF" gives -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty()) invalid(text);
    std::int64_t value = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9') invalid(text);
        value = value * 10 + (c - '0');
        // Lets through one more than the largest positive value, because the sign is applied
        // later: "-2147483648" is valid, while "2147483648" is refused after the loop.
        if (value > 2147483648LL) invalid(text);
    }
    if (negative) value = -value;
    if (value > 2147483647LL) invalid(text);
    return static_cast<std::int32_t>(value);
}

}  // namespace quillmark
