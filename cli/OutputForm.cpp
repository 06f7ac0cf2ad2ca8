/*
 * Settles from the options and the number of files to scan how a run's addresses are written, and
 * encodes byte strings as JSON strings. JsonString walks its input and asks utf8Length whether the
 * bytes from 0x80 up form a valid sequence. Valid sequences are copied whole and stray bytes are
 * escaped, so file names that are not UTF-8 still give well-formed JSON text.
 */
#include "cli/OutputForm.h"

#include <cstdio>

namespace quillmark::cli {

OutputForm OutputFormFor(const Options& options, std::size_t scannedFiles) {
    OutputForm form;
    // The first match wins: count together with json gives PerFile, not Json.
    form.format = (options.count || options.countAddresses || options.filesWithMatches) ? Format::PerFile
                  : options.json                                                        ? Format::Json
                  : options.resultFile                                                  ? Format::Result
                  : (options.unique || options.histogram || options.workbookFile)       ? Format::Addresses
                                                                                        : Format::Plain;
    const bool gathered = form.format == Format::Result || form.format == Format::Addresses;
    // An explicit choice beats the default. Gathered text carries neither name nor offset, because
    // Printer::consume takes a whole Addresses line as the address.
    form.withFileName = !gathered && options.withFileName.value_or(options.recursive || scannedFiles > 1);
    form.withOffset = !gathered && options.withOffset;
    form.nameEnd = options.nullAfterName ? '\0' : ':';
    return form;
}

namespace {

// The length of the valid UTF-8 sequence at text[0], or 0.
std::size_t utf8Length(std::string_view text) {
    // Reads text[0] unchecked, so `text` must not be empty.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, smallest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, smallest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, smallest = 0x10000;
    if (length == 0 || text.size() < length) return 0;
    // The mask keeps the lead byte's payload bits. For E2 82 AC: 0xE2 & 0x0F is 2, then 0x82, then
    // 0x20AC.
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past the Unicode range and
    // surrogates.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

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
        } else if (const std::size_t length = utf8Length(bytes.substr(i)); length != 0) {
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

}  // namespace quillmark::cli
