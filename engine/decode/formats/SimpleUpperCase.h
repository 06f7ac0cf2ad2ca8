#pragma once

namespace quillmark::decode {

// A UTF-16 code unit's simple upper case (one letter for one, as Unicode's
// case tables give it, and as libgsf orders a storage's names by); any other
// unit, surrogates among them, is itself.
char16_t SimpleUpperCase(char16_t unit);

}  // namespace quillmark::decode
