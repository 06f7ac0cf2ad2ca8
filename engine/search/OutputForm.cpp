/*
 * Writes bytes of any kind as a JSON string, taking one escape, plain byte or whole UTF-8 sequence
 * at a time.
 */
#include "engine/search/OutputForm.h"

#include <cstdio>

#include "engine/io/Utf8.h"

namespace quillmark::search {

std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    char escape[8];
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '"' || byte == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(byte));
            ++i;
        } else if (byte < 0x20) {
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
            ++i;
        } else if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            ++i;
        } else if (const std::size_t length = Utf8At(bytes.substr(i)).length; length != 0) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            std::snprintf(escape, sizeof escape, "\\udc%02x", byte);
            out += escape;
            ++i;
        }
    }
    return out + "\"";
}

}  // namespace quillmark::search
