// TNEF streams (winmail.dat) written at test time to the published format:
// a signature and a key, then attributes (level, id, length, data, 16-bit
// checksum); MAPI property lists with named, multi-valued and fixed-size
// properties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmark::testing {

inline std::string le16(std::uint32_t value) {
    return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8 & 0xff)};
}

inline std::string le32(std::uint32_t value) { return le16(value & 0xffff) + le16(value >> 16); }

inline constexpr std::uint8_t kTnefMessage = 1;
inline constexpr std::uint8_t kTnefAttachment = 2;

// One attribute: its level, id and data, framed and summed.
inline std::string tnefAttribute(std::uint8_t level, std::uint32_t id, const std::string& data) {
    std::uint32_t sum = 0;
    for (const char c : data) sum += static_cast<std::uint8_t>(c);
    return std::string(1, static_cast<char>(level)) + le32(id) + le32(static_cast<std::uint32_t>(data.size())) + data +
           le16(sum & 0xffff);
}

inline std::string tnefOf(const std::vector<std::string>& attributes) {
    std::string out = le32(0x223e9f78) + le16(0x0001);
    for (const std::string& attribute : attributes) out += attribute;
    return out;
}

inline std::string padded(std::string bytes) {
    bytes.append((4 - bytes.size() % 4) % 4, '\0');
    return bytes;
}

// A MAPI property: its tag (id in the high word, type in the low one), the
// name of a named one (id 0x8000 and up), and its values: one, or several
// for a multi-valued type; a fixed-size value is given as its bytes.
struct MapiProperty {
    std::uint32_t tag;
    std::vector<std::string> values;
    std::string name = {};  // a named property's name, UTF-16LE
};

inline std::string mapiProperties(const std::vector<MapiProperty>& properties) {
    std::string out = le32(static_cast<std::uint32_t>(properties.size()));
    for (const MapiProperty& property : properties) {
        out += le32(property.tag);
        if ((property.tag >> 16) >= 0x8000)
            out += std::string("\x29\x03\x02\x00\x00\x00\x00\x00\xc0\x00\x00\x00\x00\x00\x00\x46", 16) + le32(1) +
                   le32(static_cast<std::uint32_t>(property.name.size())) + padded(property.name);
        const std::uint32_t type = property.tag & 0xffff;
        const bool multiple = (type & 0x1000) != 0;
        const std::uint32_t base = type & 0x0fff;
        const bool variable = base == 0x001e || base == 0x001f || base == 0x0102 || base == 0x000d;
        if (multiple || variable) out += le32(static_cast<std::uint32_t>(property.values.size()));
        for (const std::string& value : property.values)
            out += variable ? le32(static_cast<std::uint32_t>(value.size())) + padded(value) : padded(value);
    }
    return out;
}

// An embedded message's interface id, before the TNEF stream of the message.
inline const std::string kIMessage("\x07\x03\x02\x00\x00\x00\x00\x00\xc0\x00\x00\x00\x00\x00\x00\x46", 16);

}  // namespace quillmark::testing
