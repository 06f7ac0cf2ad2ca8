#include "engine/decode/Container.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace quillmark::decode {

namespace {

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
    if (text.starts_with("From ")) text.remove_prefix(std::min(text.find('\n'), text.size() - 1) + 1);
    bool mime = false;
    std::size_t fields = 0;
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
        for (char& c : name) {
            if (c <= ' ' || c > '~') return false;
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        mime = mime || name == "mime-version" || name == "content-type" || name == "content-transfer-encoding";
        ++fields;
    }
    return mime;
}

Kind Classify(Bytes head) {
    using namespace std::string_view_literals;
    for (const std::string_view magic : {"\x1f\x8b"sv, "BZh"sv,
                                         "\xfd"
                                         "7zXZ\0"sv,
                                         "\x28\xb5\x2f\xfd"sv, "\x04\x22\x4d\x18"sv, "\x1f\x9d"sv}) {
        if (HoldsAt(head, 0, magic)) return Kind::Compressed;
    }
    for (const std::string_view magic : {"PK\x03\x04"sv, "PK\x05\x06"sv, k7zSignature, "070707"sv, "070701"sv,
                                         "070702"sv, "\xc7\x71"sv, "\x71\xc7"sv}) {
        if (HoldsAt(head, 0, magic)) return Kind::Archive;
    }
    if (HoldsAt(head, 257, "ustar") || HoldsAt(head, 32769, "CD001")) return Kind::Archive;
    if (startsWithin(head, "%PDF-", 1024)) return Kind::Pdf;
    if (LooksLikeMail(head)) return Kind::Mail;
    return Kind::Plain;
}

}  // namespace quillmark::decode
