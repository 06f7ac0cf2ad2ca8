#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quillmark {

// `name` (a member name read from inside a file, which its maker chose) as
// it may be printed: control bytes and the backslash escaped as bsdtar
// escapes them ("\n", "\r", "\t", "\a", "\b", "\f", "\v", "\\", else "\ooo"),
// so that a name can neither start a line of its own nor reach a terminal
// raw. Bytes from 0x80 on are left as they are, for UTF-8 names.
inline std::string PrintableName(std::string_view name) {
    // Each escaped byte, then the letter that names it; only the backslash
    // is also a letter, and it is found first as itself.
    constexpr std::string_view kNamed = "\aa\bb\ff\nn\rr\tt\vv\\\\";
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F && c != '\\') {
            out.push_back(c);
            continue;
        }
        out.push_back('\\');
        const std::size_t named = kNamed.find(c);
        if (named != std::string_view::npos) {
            out.push_back(kNamed[named + 1]);
        } else {
            char octal[4];
            std::snprintf(octal, sizeof octal, "%03o", byte);
            out.append(octal, 3);
        }
    }
    return out;
}

}  // namespace quillmark
