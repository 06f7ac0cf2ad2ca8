/*
 * Tells what bytes are from their first bytes, by signature where a format has one and by the
 * shape of the text where it has none. Classify runs the tests in a fixed order, compression first
 * and loose text searches last, and the first that holds decides; bytes that pass none are Plain.
 * HoldsAt answers false on a head too short for the signature, so a short head fails a test and is
 * not read past its end. The tests for executables and for a zip's end record stand apart from
 * Classify.
 */
#include "engine/decode/Container.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "engine/decode/formats/CompoundSectors.h"

namespace quillmark::decode {

namespace {

// Whether `count` characters from `offset` on are all digits of `base`.
bool DigitsAt(Bytes head, std::size_t offset, std::size_t count, int base) {
    // Too few bytes count as no match: the hex cpio header needs 6 + 104 = 110 bytes, the octal
    // one 76.
    if (head.size() < offset + count) return false;
    for (std::size_t i = offset; i < offset + count; ++i) {
        const int c = head[i];
        const bool digit = base == 8 ? c >= '0' && c <= '7' : std::isxdigit(c) != 0;
        if (!digit) return false;
    }
    return true;
}

// An ASCII cpio header: "070701" or "070702" and thirteen 8-digit hex
// fields, or "070707" and 70 octal digits.
bool CpioHeaderAt(Bytes head) {
    if (HoldsAt(head, 0, "070701") || HoldsAt(head, 0, "070702")) return DigitsAt(head, 6, 13 * 8, 16);
    return HoldsAt(head, 0, "070707") && DigitsAt(head, 6, 70, 8);
}

// An ar archive (a .deb among them): its signature, then a member header
// ending with its own two-byte mark.
bool ArHeaderAt(Bytes head) { return HoldsAt(head, 0, "!<arch>\n") && HoldsAt(head, 8 + 58, "`\n"); }

// An LHA header: its method "-lh?-" or "-lz?-" two bytes in, a known method
// letter, and a header level (0 to 3) at byte 20.
bool LhaHeaderAt(Bytes head) {
    // The size test comes first because bytes 6 and 20 are read directly. In "-lh5-" the hyphens
    // are bytes 2 and 6, and the method letter is byte 5.
    if (head.size() < 21 || !(HoldsAt(head, 2, "-lh") || HoldsAt(head, 2, "-lz")) || head[6] != '-' || head[20] > 3)
        return false;
    return std::string_view("01234567ds").find(static_cast<char>(head[5])) != std::string_view::npos;
}

// A xar archive: its signature and its fixed header size, 28.
bool XarHeaderAt(Bytes head) { return HoldsAt(head, 0, "xar!") && HoldsAt(head, 4, std::string_view("\0\x1c", 2)); }

// The signature may start at any offset from 0 to `within` itself: for "%PDF-" and 1024 the search
// covers 1029 bytes.
bool startsWithin(Bytes head, std::string_view signature, std::size_t within) {
    const std::size_t limit = std::min(head.size(), within + signature.size());
    const auto* begin = reinterpret_cast<const char*>(head.data());
    return std::string_view(begin, limit).find(signature) != std::string_view::npos;
}

}  // namespace

bool HoldsAt(Bytes head, std::size_t offset, std::string_view signature) {
    return head.size() >= offset + signature.size() &&
           std::memcmp(head.data() + offset, signature.data(), signature.size()) == 0;
}

bool LooksLikeMail(Bytes head) {
    std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    // Without a newline the whole text goes: find gives npos, min cuts that to size - 1, and
    // adding 1 removes everything, so the answer is false.
    if (text.starts_with("From ")) text.remove_prefix(std::min(text.find('\n'), text.size() - 1) + 1);
    bool mime = false;
    std::size_t fields = 0;
    // Only lines closed by a newline are judged, so a field cut off by the end of the head neither
    // counts nor rules mail out.
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) break;
        if (line[0] == ' ' || line[0] == '\t') {
            if (fields == 0) return false;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return false;
        std::string name(line.substr(0, colon));
        // A space in the name refuses prose such as "Note to self: call"; lowering the name lets
        // "MIME-Version" match below.
        for (char& c : name) {
            if (c <= ' ' || c > '~') return false;
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        mime = mime || name == "mime-version" || name == "content-type" || name == "content-transfer-encoding";
        ++fields;
    }
    return mime;
}

bool LooksLikeCardOrCalendar(Bytes head) {
    std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
    text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
    const auto startsWith = [&](std::string_view word) {
        if (text.size() < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
        // The word must end here, so "BEGIN:VCARDS" does not match.
        return text.size() == word.size() ||
               std::string_view(" \t\r\n").find(text[word.size()]) != std::string_view::npos;
    };
    return startsWith("BEGIN:VCARD") || startsWith("BEGIN:VCALENDAR");
}

bool LooksExecutable(Bytes head) {
    return HoldsAt(head, 0,
                   "\x7f"
                   "ELF") ||
           HoldsAt(head, 0, "MZ");
}

bool EndsWithZip(Bytes tail) {
    constexpr std::size_t kEndRecord = 22;
    if (tail.size() < kEndRecord) return false;
    // The end record is at most a 64 KiB comment away from the end.
    const std::size_t lowest = tail.size() - std::min<std::size_t>(tail.size(), kEndRecord + 0xffff);
    // The decrement follows the comparison, so the body sees tail.size() - 22 down to `lowest` and
    // the unsigned index never wraps inside it. With a tail of 22 bytes, `at` starts at 1 and the
    // body runs once, at 0.
    for (std::size_t at = tail.size() - kEndRecord + 1; at-- > lowest;) {
        if (!HoldsAt(tail, at, "PK\x05\x06")) continue;
        const std::size_t comment = tail[at + 20] | static_cast<std::size_t>(tail[at + 21]) << 8;
        // The signature may also occur by chance inside a comment, so the lengths must add up: in
        // a tail of 100 bytes, a record at 70 needs a comment of 8. Otherwise the search goes on
        // towards the start.
        if (at + kEndRecord + comment == tail.size()) return true;
    }
    return false;
}

bool LooksLikeMarkup(std::string_view head) {
    static constexpr std::string_view kMarkers[] = {"&#", "%40", "&commat;", "\\u0040", "\\x40"};
    for (const std::string_view marker : kMarkers)
        if (head.find(marker) != std::string_view::npos) return true;
    std::string lower(head.substr(0, std::min<std::size_t>(head.size(), 4096)));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const std::string_view tag : {"<html", "<!doctype", "<?xml", "<body", "<a href"})
        if (lower.find(tag) != std::string::npos) return true;
    return false;
}

Compression CompressionOf(Bytes head) {
    using namespace std::string_view_literals;
    // The sv suffix counts the zero byte that ends the Xz signature, which a plain C string would
    // lose. That signature is split in two because a hex escape takes in every hex digit after it.
    static constexpr std::pair<std::string_view, Compression> kSignatures[] = {
        {"\x1f\x8b"sv, Compression::Gzip},
        {"BZh"sv, Compression::Bzip2},
        {"\xfd"
         "7zXZ\0"sv,
         Compression::Xz},
        {"\x28\xb5\x2f\xfd"sv, Compression::Zstd},
        {"\x04\x22\x4d\x18"sv, Compression::Lz4},
        {"\x1f\x9d"sv, Compression::Compress},
    };
    for (const auto& [magic, compression] : kSignatures)
        if (HoldsAt(head, 0, magic)) return compression;
    return Compression::None;
}

Kind Classify(Bytes head) {
    using namespace std::string_view_literals;
    if (CompressionOf(head) != Compression::None) return Kind::Compressed;
    for (const std::string_view magic :
         {"PK\x03\x04"sv, "PK\x05\x06"sv, k7zSignature, "\xc7\x71"sv, "\x71\xc7"sv, "Rar!\x1a\x07\x00"sv,
          "Rar!\x1a\x07\x01\x00"sv, "MSCF\0\0\0\0"sv, "WARC/1.0\r\n"sv, "WARC/1.1\r\n"sv}) {
        if (HoldsAt(head, 0, magic)) return Kind::Archive;
    }
    if (CpioHeaderAt(head) || ArHeaderAt(head) || LhaHeaderAt(head) || XarHeaderAt(head)) return Kind::Archive;
    if (HoldsAt(head, 0, kRpmSignature) && head.size() > 4 && (head[4] == 3 || head[4] == 4)) return Kind::Archive;
    // "CD001" can only match when the head holds at least 32769 + 5 = 32774 bytes.
    if (HoldsAt(head, 257, "ustar") || HoldsAt(head, 32769, "CD001")) return Kind::Archive;
    if (startsWithin(head, "%PDF-", 1024)) return Kind::Pdf;
    if (HoldsAt(head, 0, kCompoundSignature)) return Kind::Compound;
    if (HoldsAt(head, 0, "AT&TFORM") && (HoldsAt(head, 12, "DJVU") || HoldsAt(head, 12, "DJVM"))) return Kind::DjVu;
    if (HoldsAt(head, 0, kTnefSignature)) return Kind::Tnef;
    if (LooksLikeCardOrCalendar(head)) return Kind::CardOrCalendar;
    if (LooksLikeMail(head)) return Kind::Mail;
    // Markup comes after mail and cards because its markers may stand anywhere in the head: a
    // message with "<html" in its body would otherwise be taken for markup.
    if (LooksLikeMarkup({reinterpret_cast<const char*>(head.data()), head.size()})) return Kind::Markup;
    return Kind::Plain;
}

}  // namespace quillmark::decode
