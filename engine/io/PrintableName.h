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
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F && c != '\\') {
            out.push_back(c);
            continue;
        }
        out.push_back('\\');
        switch (c) {
            case '\a':
                out.push_back('a');
                break;
            case '\b':
                out.push_back('b');
                break;
            case '\f':
                out.push_back('f');
                break;
            case '\n':
                out.push_back('n');
                break;
            case '\r':
                out.push_back('r');
                break;
            case '\t':
                out.push_back('t');
                break;
            case '\v':
                out.push_back('v');
                break;
            case '\\':
                out.push_back('\\');
                break;
            default: {
                char octal[4];
                std::snprintf(octal, sizeof octal, "%03o", byte);
                out.append(octal, 3);
            }
        }
    }
    return out;
}

}  // namespace quillmark
