#pragma once

#include <cstdint>
#include <string_view>

namespace quillmark {

// Converts text to a signed 32-bit integer the way the platform's standard
// conversion does: leading blanks, then either an optional sign and decimal
// digits, or a "$", "x" or "0x" prefix (x in either case) and up to 32 bits of
// hexadecimal digits; nothing may follow. Raises std::invalid_argument with
// "'<text>' is not a valid integer value" otherwise, or when a decimal number
// lies outside the signed 32-bit range.
std::int32_t StrToInt(std::string_view text);

}  // namespace quillmark
