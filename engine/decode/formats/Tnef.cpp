// Outlook's TNEF streams (winmail.dat, application/ms-tnef), read as the
// published format has them: a signature and a key, then attributes, each a
// level byte (message or attachment), an id, a length, the data and a 16-bit
// checksum of the data. Three attributes hold lists of MAPI properties (the
// message's, each recipient's, each attachment's); an attachment is the
// attributes from its attAttachRendData to the next.
//
// Each attribute's data and each property's value of variable size (text in
// UTF-16 or 8-bit, binary, an object) is walked as a member, as the .msg
// reader walks its property streams (WalkPropertyValue: a compressed RTF body
// decompressed), named as there: "attSubject", "__substg1.0_0037001F",
// "__recip_version1.0_#00000000!__substg1.0_3001001F",
// "__attach_version1.0_#00000000!attAttachTitle". An attachment's data
// (attAttachData, or PR_ATTACH_DATA_BIN / PR_ATTACH_DATA_OBJ among its
// properties) is the member named by its file name, as an archive's member
// is. Everything else (the header, the attributes' framing and checksums, the
// properties' tags, counts, lengths and padding, fixed-size values, whatever
// follows the last attribute or is cut short) is the file's own bytes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/decode/Container.h"
#include "engine/decode/formats/Properties.h"
#include "engine/decode/formats/Scans.h"
#include "engine/decode/walk/Numbers.h"
#include "engine/decode/walk/RawCover.h"
#include "engine/io/StreamError.h"
#include "platform/Files.h"

namespace quillmark::decode {

namespace {

constexpr std::uint64_t kStreamHeader = 6;  // signature, key
constexpr std::uint64_t kRecordHeader = 9;  // level, id, length
constexpr std::uint64_t kChecksum = 2;
constexpr std::uint8_t kMessageLevel = 1;
constexpr std::uint8_t kAttachmentLevel = 2;

// Attribute ids (the type in the high word, the id in the low one).
constexpr std::uint32_t kAttachData = 0x0006800f;
constexpr std::uint32_t kAttachTitle = 0x00018010;
constexpr std::uint32_t kAttachRendData = 0x00069002;
constexpr std::uint32_t kMapiProps = 0x00069003;
constexpr std::uint32_t kRecipTable = 0x00069004;
constexpr std::uint32_t kAttachment = 0x00069005;

// The attributes' names, as MS-OXTNEF gives them.
constexpr std::pair<std::uint32_t, std::string_view> kAttributeNames[] = {
    {0x00060000, "attOwner"},
    {0x00060001, "attSentFor"},
    {0x00060002, "attDelegate"},
    {0x00030006, "attDateStart"},
    {0x00030007, "attDateEnd"},
    {0x00050008, "attAidOwner"},
    {0x00040009, "attRequestRes"},
    {0x00008000, "attFrom"},
    {0x00018004, "attSubject"},
    {0x00038005, "attDateSent"},
    {0x00038006, "attDateRecd"},
    {0x00068007, "attMessageStatus"},
    {0x00078008, "attMessageClass"},
    {0x00018009, "attMessageID"},
    {0x0001800a, "attParentID"},
    {0x0001800b, "attConversationID"},
    {0x0002800c, "attBody"},
    {0x0004800d, "attPriority"},
    {kAttachData, "attAttachData"},
    {kAttachTitle, "attAttachTitle"},
    {0x00068011, "attAttachMetaFile"},
    {0x00038012, "attAttachCreateDate"},
    {0x00038013, "attAttachModifyDate"},
    {0x00038020, "attDateModified"},
    {0x00069001, "attAttachTransportFilename"},
    {kAttachRendData, "attAttachRendData"},
    {kMapiProps, "attMAPIProps"},
    {kRecipTable, "attRecipTable"},
    {kAttachment, "attAttachment"},
    {0x00089006, "attTnefVersion"},
    {0x00069007, "attOemCodepage"},
    {0x00078009, "attOriginalMessageClass"},
};

// Property types and tags.
constexpr std::uint16_t kMultiple = 0x1000;
constexpr std::uint16_t kString8 = 0x001e;
constexpr std::uint16_t kUnicode = 0x001f;
constexpr std::uint16_t kBinary = 0x0102;
constexpr std::uint16_t kObject = 0x000d;
constexpr std::uint32_t kRtfCompressed = 0x10090102;
constexpr std::uint16_t kAttachDataId = 0x3701;
constexpr std::uint16_t kAttachFilenameId = 0x3704;
constexpr std::uint16_t kAttachLongFilenameId = 0x3707;
constexpr std::uint16_t kDisplayNameId = 0x3001;
// An object's value starts with the interface it is read through (an
// embedded message's, a storage's): what follows is the object.
constexpr std::uint64_t kInterfaceId = 16;
// How much of a name is read.
constexpr std::size_t kLongestName = 1024;

// The size of a fixed-size value, padded to 4 bytes as TNEF stores it; 0
// for a type of variable size or one not known.
std::uint64_t FixedSize(std::uint16_t type) {
    switch (type) {
        case 0x0002:  // PT_SHORT
        case 0x0003:  // PT_LONG
        case 0x0004:  // PT_FLOAT
        case 0x000a:  // PT_ERROR
        case 0x000b:  // PT_BOOLEAN
            return 4;
        case 0x0005:  // PT_DOUBLE
        case 0x0006:  // PT_CURRENCY
        case 0x0007:  // PT_APPTIME
        case 0x0014:  // PT_I8
        case 0x0040:  // PT_SYSTIME
            return 8;
        case 0x0048:  // PT_CLSID
            return 16;
        default:
            return 0;
    }
}

bool VariableSize(std::uint16_t type) {
    return type == kString8 || type == kUnicode || type == kBinary || type == kObject;
}

std::uint64_t Padded(std::uint64_t length) { return (length + 3) / 4 * 4; }

std::string Hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// UTF-16LE text as UTF-8, up to its first NUL; a lone surrogate becomes U+FFFD.
std::string Utf8OfUtf16(const std::string& wide) {
    std::string out;
    const auto put = [&](std::uint32_t c) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xc0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xe0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    };
    const auto unit = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(wide[i]) | static_cast<std::uint8_t>(wide[i + 1])
                                                                                   << 8);
    };
    for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
        const std::uint32_t c = unit(i);
        if (c == 0) break;
        if (c >= 0xd800 && c < 0xdc00 && i + 3 < wide.size() && unit(i + 2) >= 0xdc00 && unit(i + 2) < 0xe000) {
            put(0x10000 + ((c - 0xd800) << 10) + (unit(i + 2) - 0xdc00));
            i += 2;
        } else {
            put(c >= 0xd800 && c < 0xe000 ? 0xfffd : c);
        }
    }
    return out;
}

// 8-bit text up to its first NUL.
std::string UpToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

// The file read at offsets of its own, a block at a time, for the small
// fields the walk reads before it walks anything.
class Fields {
public:
    Fields(int descriptor, std::uint64_t size, std::string place)
        : descriptor_(descriptor), size_(size), place_(std::move(place)), block_(kBlock) {}

    std::uint64_t size() const noexcept { return size_; }

    // `length` bytes at `at` into `into`; false when the file holds fewer.
    bool read(std::uint64_t at, std::uint8_t* into, std::size_t length) {
        if (at > size_ || size_ - at < length) return false;
        while (length > 0) {
            if (at < blockAt_ || at >= blockAt_ + blockLength_) load(at);
            const auto from = static_cast<std::size_t>(at - blockAt_);
            const std::size_t taken = std::min(length, blockLength_ - from);
            std::memcpy(into, block_.data() + from, taken);
            into += taken, at += taken, length -= taken;
        }
        return true;
    }
    std::optional<std::uint32_t> u32(std::uint64_t at) {
        std::uint8_t bytes[4];
        if (!read(at, bytes, 4)) return std::nullopt;
        return Little32(bytes);
    }
    // Up to `most` bytes of [begin, end).
    std::string text(std::uint64_t begin, std::uint64_t end, std::size_t most) {
        std::string out(static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, most)), '\0');
        if (!read(begin, reinterpret_cast<std::uint8_t*>(out.data()), out.size())) out.clear();
        return out;
    }
    // The 16-bit sum of the bytes in [begin, end).
    std::uint16_t checksum(std::uint64_t begin, std::uint64_t end) {
        FileRangePull bytes(descriptor_, begin, end, place_);
        std::uint32_t sum = 0;
        for (Bytes block = bytes.next(); !block.empty(); block = bytes.next())
            for (const std::uint8_t byte : block) sum += byte;
        return static_cast<std::uint16_t>(sum);
    }

private:
    static constexpr std::size_t kBlock = 64 << 10;
    void load(std::uint64_t at) {
        blockAt_ = at;
        blockLength_ = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size_ - at));
        const std::int64_t got = ReadFileAt(descriptor_, at, block_.data(), blockLength_);
        if (got != static_cast<std::int64_t>(blockLength_)) throw StreamError(place_, std::strerror(errno));
    }

    int descriptor_;
    std::uint64_t size_;
    std::string place_;
    std::vector<std::uint8_t> block_;
    std::uint64_t blockAt_ = 0;
    std::size_t blockLength_ = 0;
};

// One value of a property: its tag, its index among the values of a
// multi-valued one, and where its bytes lie.
struct Value {
    std::uint32_t tag;
    std::uint32_t index;
    bool multiple;
    std::uint64_t begin;
    std::uint64_t end;
};

// Calls visit(Value) for each value of variable size in the property list
// at [begin, end): a count, then each property's tag, its name when it is a
// named one, and its values. Returns the number of properties read whole, or
// nullopt when the list does not read to its count (a length past its end,
// a type not known): what was read before stays read.
template <class Visit>
std::optional<std::uint32_t> ForEachValue(Fields& file, std::uint64_t begin, std::uint64_t end, std::uint32_t count,
                                          std::uint64_t& at, Visit&& visit) {
    const auto u32 = [&](std::uint64_t offset) -> std::optional<std::uint32_t> {
        if (offset > end || end - offset < 4) return std::nullopt;
        return file.u32(offset);
    };
    at = begin;
    for (std::uint32_t property = 0; property < count; ++property) {
        const auto tag = u32(at);
        if (!tag) return std::nullopt;
        at += 4;
        const auto type = static_cast<std::uint16_t>(*tag & 0xffff);
        const auto id = static_cast<std::uint16_t>(*tag >> 16);
        if (id >= 0x8000) {
            // A named property: its set's GUID, then a number or a name.
            const auto kind = u32(at + 16);
            if (!kind || *kind > 1) return std::nullopt;
            at += 20;
            const auto field = u32(at);
            if (!field) return std::nullopt;
            at += 4;
            if (*kind == 1) at += Padded(*field);
            if (at > end) return std::nullopt;
        }
        const bool multiple = (type & kMultiple) != 0;
        const auto base = static_cast<std::uint16_t>(type & ~kMultiple);
        std::uint32_t values = 1;
        if (multiple || VariableSize(base)) {
            const auto n = u32(at);
            if (!n) return std::nullopt;
            values = *n;
            at += 4;
        }
        if (const std::uint64_t size = FixedSize(base); size > 0) {
            // Fixed-size values are the file's own: nothing to walk.
            if (values > (end - at) / size) return std::nullopt;
            at += values * size;
            continue;
        }
        if (!VariableSize(base)) return std::nullopt;
        // Each value takes 4 bytes at least: the loop ends within the list.
        for (std::uint32_t index = 0; index < values; ++index) {
            const auto length = u32(at);
            if (!length || *length > end - at - 4) return std::nullopt;
            at += 4;
            visit(Value{*tag, index, multiple, at, at + *length});
            at = std::min(end, at + Padded(*length));
        }
    }
    return count;
}

// One attribute: its level, its id and where its data lie.
struct Record {
    std::uint8_t level;
    std::uint32_t id;
    std::uint64_t begin;
    std::uint64_t end;
};

// How an attribute at `at` reads: nullopt when no attribute starts there (a
// level byte that is none, or fewer bytes than a header and a checksum);
// `cut` is set when one starts there but its data run past the file's end.
std::optional<Record> RecordAt(Fields& file, std::uint64_t at, bool& cut) {
    cut = false;
    std::uint8_t header[kRecordHeader];
    if (!file.read(at, header, 1) || (header[0] != kMessageLevel && header[0] != kAttachmentLevel)) return std::nullopt;
    if (!file.read(at, header, sizeof header)) {
        cut = true;
        return std::nullopt;
    }
    const Record record{header[0], Little32(header + 1), at + kRecordHeader, at + kRecordHeader + Little32(header + 5)};
    if (record.end + kChecksum > file.size()) {
        cut = true;
        return std::nullopt;
    }
    return record;
}

// The name of the attachment whose attAttachRendData is at `at`: its long
// file name, its title, its short file name or its display name, the first
// there is; empty when it has none. Reads the attachment's attributes ahead.
std::string AttachmentName(Fields& file, std::uint64_t at) {
    std::string title;
    std::optional<std::string> byProperty[3];  // long file name, short file name, display name
    bool cut = false;
    for (bool first = true;; first = false) {
        const std::optional<Record> record = RecordAt(file, at, cut);
        if (!record || record->level != kAttachmentLevel || (!first && record->id == kAttachRendData)) break;
        if (record->id == kAttachTitle) title = UpToNul(file.text(record->begin, record->end, kLongestName));
        if (record->id == kAttachment) {
            if (const auto count = file.u32(record->begin); count && record->end - record->begin >= 4) {
                std::uint64_t end = 0;
                ForEachValue(file, record->begin + 4, record->end, *count, end, [&](const Value& value) {
                    const auto type = static_cast<std::uint16_t>(value.tag & 0xffff);
                    const auto id = static_cast<std::uint16_t>(value.tag >> 16);
                    const int which = id == kAttachLongFilenameId ? 0
                                      : id == kAttachFilenameId   ? 1
                                      : id == kDisplayNameId      ? 2
                                                                  : -1;
                    if (which < 0 || value.multiple || (type != kString8 && type != kUnicode)) return;
                    const std::string text = file.text(value.begin, value.end, kLongestName);
                    byProperty[which] = type == kUnicode ? Utf8OfUtf16(text) : UpToNul(text);
                });
            }
        }
        at = record->end + kChecksum;
    }
    if (byProperty[0] && !byProperty[0]->empty()) return *byProperty[0];
    if (!title.empty()) return title;
    for (const auto& name : {byProperty[1], byProperty[2]})
        if (name && !name->empty()) return *name;
    return {};
}

class TnefWalk {
public:
    TnefWalk(Walker& walker, const Input& input, int descriptor, std::uint64_t size)
        : walker_(walker),
          member_(input.member),
          depth_(input.depth),
          descriptor_(descriptor),
          file_(descriptor, size, PlaceOf(input.member)),
          cover_(walker.report(), input.member, RawCover::Ranges::AsRead, walker.observer(input.depth)) {}

    void walk() {
        const auto ownBytes = [&] {
            ownBytesTo(std::numeric_limits<std::uint64_t>::max());
            walker_.addAts(cover_.finish());
        };
        walker_.keepingTheRest([&] { records(); }, ownBytes);
        ownBytes();
        if (badChecksums_ > 0)
            damaged(std::to_string(badChecksums_) + " of its attributes do not match their checksums");
    }

private:
    void records() {
        std::uint64_t at = kStreamHeader;
        std::uint32_t attachments = 0;
        std::uint32_t attribute = 0;
        for (;; ++attribute) {
            bool cut = false;
            const std::optional<Record> record = RecordAt(file_, at, cut);
            if (cut)
                damaged("attribute " + std::to_string(attribute + 1) + " is cut short: the rest is scanned as it is");
            // What follows the last attribute is the file's own.
            if (!record) return;
            if (file_.checksum(record->begin, record->end) != ChecksumAt(record->end)) ++badChecksums_;
            if (record->id == kAttachRendData || (record->level == kAttachmentLevel && attachments == 0)) {
                attachmentPrefix_ = "__attach_version1.0_#" + Hex8(attachments) + "!";
                attachmentName_ = AttachmentName(file_, at);
                if (attachmentName_.empty()) attachmentName_ = "attachment-" + std::to_string(attachments + 1);
                ++attachments;
            }
            attributeOf(*record);
            at = record->end + kChecksum;
        }
    }

    std::uint16_t ChecksumAt(std::uint64_t at) {
        std::uint8_t bytes[2] = {};
        file_.read(at, bytes, 2);
        return static_cast<std::uint16_t>(LittleEndian<2>(bytes));
    }

    static std::string AttributeName(std::uint32_t id) {
        for (const auto& [known, name] : kAttributeNames)
            if (known == id) return std::string(name);
        return "att" + Hex8(id);
    }

    void attributeOf(const Record& record) {
        const bool attachment = record.level == kAttachmentLevel;
        const std::string prefix = attachment ? attachmentPrefix_ : std::string();
        if (record.id == kMapiProps || record.id == kAttachment) {
            properties(record.begin, record.end, prefix, attachment, AttributeName(record.id));
        } else if (record.id == kRecipTable) {
            recipients(record);
        } else if (record.id == kAttachData && attachment) {
            value(record.begin, record.end, attachmentName_, false);
        } else {
            value(record.begin, record.end, prefix + AttributeName(record.id), false);
        }
    }

    // The recipient table: a count of rows, each a list of properties.
    void recipients(const Record& record) {
        const auto rows = record.end - record.begin >= 4 ? file_.u32(record.begin) : std::nullopt;
        if (!rows) {
            damaged("attRecipTable does not read");
            return;
        }
        std::uint64_t at = record.begin + 4;
        for (std::uint32_t row = 0; row < *rows; ++row) {
            const std::string prefix = "__recip_version1.0_#" + Hex8(row) + "!";
            at = properties(at, record.end, prefix, false, "attRecipTable");
            if (at == 0) return;
        }
    }

    // A list of properties at [begin, end): a count, then the properties.
    // Returns where the list ends, or 0 when it does not read.
    std::uint64_t properties(std::uint64_t begin, std::uint64_t end, const std::string& prefix, bool attachment,
                             const std::string& attribute) {
        const auto count = end - begin >= 4 ? file_.u32(begin) : std::nullopt;
        std::uint64_t at = begin;
        const auto read =
            count
                ? ForEachValue(
                      file_, begin + 4, end, *count, at,
                      [&](const Value& value) {
                          const auto type = static_cast<std::uint16_t>(value.tag & ~std::uint32_t{kMultiple} & 0xffffU);
                          const bool data = attachment && (value.tag >> 16) == kAttachDataId;
                          std::uint64_t from = value.begin;
                          if (type == kObject && value.end - value.begin > kInterfaceId) from += kInterfaceId;
                          std::string name = prefix + "__substg1.0_" + Hex8(value.tag);
                          if (value.multiple) name.append("-").append(Hex8(value.index));
                          this->value(from, value.end, data ? attachmentName_ : name, value.tag == kRtfCompressed);
                      })
                : std::nullopt;
        if (!read) {
            damaged("the MAPI properties of " + attribute + " do not read to their end: the rest is scanned as it is");
            return 0;
        }
        return at;
    }

    // Walks [begin, end) as the member `name`, after the file's own bytes before it.
    void value(std::uint64_t begin, std::uint64_t end, const std::string& name, bool compressedRtf) {
        if (end <= begin) return;
        ownBytesTo(begin);
        cover_.judgeSettled();
        FileRangePull bytes(descriptor_, begin, end, PlaceOf(member_));
        WalkPropertyValue(walker_, bytes, end - begin, JoinPlace(member_, name), depth_, compressedRtf);
        cover_.decoded(begin, end);
    }

    void ownBytesTo(std::uint64_t end) {
        if (end <= ownAt_) return;
        FileRangePull own(descriptor_, ownAt_, end, PlaceOf(member_));
        ownAt_ += cover_.takeAll(own);
        cover_.settle(ownAt_);
    }

    void damaged(const std::string& what) {
        walker_.report().warning(member_, "damaged TNEF: " + what, Notice::Damaged);
    }

    Walker& walker_;
    const std::string& member_;
    const unsigned depth_;
    const int descriptor_;
    Fields file_;
    RawCover cover_;
    std::uint64_t ownAt_ = 0;
    std::string attachmentPrefix_;
    std::string attachmentName_;
    std::uint64_t badChecksums_ = 0;
};

}  // namespace

void ScanTnef(Walker& walker, const Input& input) {
    std::optional<FilePull> spooled;
    const int descriptor = walker.fileOf(input.bytes, input.source.descriptor, input.member, spooled);
    const std::optional<FileStatus> status = StatusOf(descriptor);
    if (!status) throw StreamError(PlaceOf(input.member), std::strerror(errno));
    TnefWalk(walker, input, descriptor, status->size).walk();
}

}  // namespace quillmark::decode
