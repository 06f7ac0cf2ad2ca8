// Looking inside never finds less than the plain scan of the same bytes, and
// counts what a container stores as it is once: containers cut, padded,
// unlinked, stopped by a limit or holding text where their tables say
// nothing is, each written small at test time.

#include <gtest/gtest.h>

#include <lz4frame.h>
#include <zstd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/decode/formats/Lzfu.h"
#include "tests/engine/LookInsideFixtures.h"
#include "tests/engine/TnefFixtures.h"
#include "tests/support/ReferenceScanner.h"

namespace quillmark {
namespace {

using testing::archiveOf;
using testing::deflated;
using testing::Found;
using testing::lookInside;

using testing::plainAddresses;

// What of `plain` is missing from `found`, counted as a multiset.
std::vector<std::string> missing(const std::vector<std::string>& plain, std::vector<std::string> found) {
    std::sort(found.begin(), found.end());
    std::vector<std::string> lost;
    std::set_difference(plain.begin(), plain.end(), found.begin(), found.end(), std::back_inserter(lost));
    return lost;
}

std::string text(std::size_t lines, const std::string& domain) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i)
        out += "line " + std::to_string(i) + " n" + std::to_string(i) + domain + "\n";
    return out;
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes[at + static_cast<std::size_t>(k)] = static_cast<char>(value >> (8 * k));
}

// A tar member whose padding, after its data, holds text: one address in
// it, one across the data's end.
std::string tarWithTextInPadding() {
    std::string tar = archiveOf(ARCHIVE_FORMAT_TAR_USTAR, {}, {{"a.txt", "note for ann@exam"}, {"b.txt", "b\n"}});
    const std::size_t data = tar.find("note for");
    tar.replace(data + 17, 25, "ple.com pad@example.com  ");
    return tar;
}

// A cpio member whose data ends three bytes short of a 4-byte edge: the
// padding after it finishes the address the data starts.
std::string cpioWithAnAddressAcrossItsPadding() {
    std::string cpio = archiveOf(ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, {}, {{"abc", "ab@example.co"}});
    const std::size_t data = cpio.find("ab@");
    EXPECT_EQ(data % 4, 0U);
    cpio.replace(data + 13, 3, "m \n");
    return cpio;
}

// A zstd frame cut just after a block header that announces more bytes than
// follow, then plain text: the decoder takes the text in as the block's.
std::string zstdCutAtABlock(const std::string& after) {
    const std::string content = text(20000, "@zstd.example.com");
    std::string frame(ZSTD_compressBound(content.size()), '\0');
    frame.resize(ZSTD_compress(frame.data(), frame.size(), content.data(), content.size(), 3));
    // The frame header: magic, descriptor, window, content size.
    const auto descriptor = static_cast<std::uint8_t>(frame[4]);
    const bool single = (descriptor & 0x20) != 0;
    const std::size_t sizes[] = {single ? 1U : 0U, 2, 4, 8};
    const std::size_t dictionaries[] = {0, 1, 2, 4};
    std::size_t at = 5 + (single ? 0 : 1) + dictionaries[descriptor & 3] + sizes[descriptor >> 6];
    const auto blockSize = [&](std::size_t header) {
        return (static_cast<std::uint8_t>(frame[header]) | static_cast<std::uint8_t>(frame[header + 1]) << 8 |
                static_cast<std::uint8_t>(frame[header + 2]) << 16) >>
               3;
    };
    at += 3 + blockSize(at);  // past the first block: the second one's header
    EXPECT_LT(at + 3, frame.size());
    return frame.substr(0, at + 3) + after;
}

// The same for an lz4 frame of 64 KiB blocks.
std::string lz4CutAtABlock(const std::string& after) {
    const std::string content = text(20000, "@lz4.example.com");
    LZ4F_preferences_t preferences{};
    preferences.frameInfo.blockSizeID = LZ4F_max64KB;
    std::string frame(LZ4F_compressFrameBound(content.size(), &preferences), '\0');
    frame.resize(LZ4F_compressFrame(frame.data(), frame.size(), content.data(), content.size(), &preferences));
    std::size_t at = 7;  // magic, flags, block descriptor, header checksum
    const auto size = [&](std::size_t header) {
        std::uint32_t value = 0;
        for (int k = 3; k >= 0; --k)
            value = value << 8 | static_cast<std::uint8_t>(frame[header + static_cast<std::size_t>(k)]);
        return value & 0x7fffffffU;
    };
    at += 4 + size(at);
    EXPECT_LT(at + 4, frame.size());
    return frame.substr(0, at + 4) + after;
}

// A minimal rpm package: its lead, an empty signature header and a main
// header of no entries and `store` as its data, then `payload`.
std::string rpmOf(const std::string& payload, const std::string& store = "") {
    std::string lead(96, '\0');
    lead.replace(0, 5, "\xed\xab\xee\xdb\x03");
    const std::string header("\x8e\xad\xe8\x01\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    std::string main = header;
    for (int k = 0; k < 4; ++k) main[15 - static_cast<std::size_t>(k)] = static_cast<char>(store.size() >> (8 * k));
    return lead + header + main + store + payload;
}

// A 7z archive, members stored, with `between` put after the packed data,
// before the header (the start header's offset and checksum mended).
std::string sevenZipWithTextBeforeItsHeader(const std::string& between) {
    std::string archive =
        archiveOf(ARCHIVE_FORMAT_7ZIP, {}, {{"a.txt", "stored sam@example.com\n"}}, "7zip:compression=store");
    std::uint64_t offset = 0;
    for (int k = 7; k >= 0; --k)
        offset = offset << 8 | static_cast<std::uint8_t>(archive[12 + static_cast<std::size_t>(k)]);
    archive.insert(32 + offset, between);
    offset += between.size();
    for (int k = 0; k < 8; ++k) archive[12 + static_cast<std::size_t>(k)] = static_cast<char>(offset >> (8 * k));
    put32(archive, 8, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(archive.data() + 12), 20)));
    return archive;
}

#if QUILLMARK_COMPOUND_WRITTEN
using testing::compoundOf;
using testing::literalRtf;
using testing::Storage;

// A compound file of one storage; `mend` changes its bytes.
template <class Mend>
std::string compoundMended(const Storage& root, Mend mend) {
    std::string file = compoundOf(root);
    mend(file);
    return file;
}

// The directory entry of the stream named `name` (ASCII).
std::size_t entryOf(const std::string& file, const std::string& name) {
    return file.find(testing::widened(name, false) + std::string(2, '\0'));
}
#endif

// A TNEF stream of two attributes, then `after`; `mend` changes its bytes.
template <class Mend>
std::string tnefMended(const std::string& after, Mend mend) {
    using testing::tnefAttribute;
    std::string stream =
        testing::tnefOf({tnefAttribute(1, 0x00018004, "Subject for ann@example.com"),
                         tnefAttribute(1, 0x00069003,
                                       testing::mapiProperties({{0x0c1f001e, {"dee@example.com"}},
                                                                {0x1000001e, {text(30, "@body.example.com")}}}))});
    mend(stream);
    return stream + after;
}

struct Case {
    const char* name;
    std::string bytes;
    bool damaged;
    LookInsideLimits limits = {};
    std::string warning = {};  // a part of the one warning told, when one is
    bool unknownSize = false;  // read as standard input is: its size not known
};

TEST(NeverLess, EveryAddressThePlainScanFindsIsFoundWhenLookingInside) {
    LookInsideLimits smallRatio;
    smallRatio.ratioFloor = 64 << 10;
    smallRatio.ratio = 100;
    LookInsideLimits smallDecoded;
    smallDecoded.decodedBytes = 50 << 10;
    LookInsideLimits smallFloor;
    smallFloor.ratioFloor = 64 << 10;
    const std::string zeros(4 << 20, '\0');
    const std::string after = " after after.cut@example.com\n";
    std::vector<Case> cases =
    { {"tar: text in a member's padding", tarWithTextInPadding(), false},
      {"cpio: an address across a member's padding", cpioWithAnAddressAcrossItsPadding(), false},
      {"zstd: text after a block header that announces more", zstdCutAtABlock(after), true},
      {"lz4: text after a block header that announces more", lz4CutAtABlock(after), true},
      {"a ratio limit: a member named after a member of zeros",
       archiveOf(ARCHIVE_FORMAT_ZIP, {}, {{"zeros", zeros}, {"note@example.com.txt", "x"}}, "zip:compression=deflate"),
       false, smallRatio, "expand more than 100 times"},
      {"a decoded limit: text after a gzip member",
       testing::compressed(ARCHIVE_FILTER_GZIP, text(5000, "@gz.example.com")) + after, false, smallDecoded,
       "after 51200 decoded bytes"},
      {"standard input: the ratio is against the bytes read",
       testing::compressed(ARCHIVE_FILTER_GZIP, text(20000, "@in.example.com")) + after, false, smallFloor, "", true},
      {"7z: text between the packed data and the header", sevenZipWithTextBeforeItsHeader(after), false},
      {"rpm: text after a gzip payload",
       rpmOf(archiveOf(ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, {ARCHIVE_FILTER_GZIP}, {{"./f", "rpm rita@example.com\n"}}) +
             after),
       false},
      {"rpm: an address across the headers' end, its \"@\" in the headers",
       rpmOf("mple.com and after" + after, "hdr hed@exa"), false},
      {"rpm: an address across the headers' end, its \"@\" in the payload",
       rpmOf("@example.com and after" + after, "hdr hed.tail"), false},
      {"text with %PDF- near its start", "all:\n\techo '%PDF-1.4' > x.pdf # by mk@example.com\n", false},
      {"rpm packages each the payload of the one around it",
       [] {
           std::string package = " inner inner@example.com\n";
           for (int level = 0; level < 300; ++level) package = rpmOf(package);
           return package;
       }(),
       false,
       {},
       "nested deeper than 8 levels"},
#if QUILLMARK_MAIL_DECODED
      {"mail text marked x-uuencode, an end line and no begin line",
       "MIME-Version: 1.0\nContent-Transfer-Encoding: x-uuencode\n\nend: john@example.com\n", false},
      {"mail text before a uuencoded begin line",
       "MIME-Version: 1.0\nContent-Transfer-Encoding: x-uuencode\n\nsee ivy@example.com\nbegin 644 x\n`\nend\n", false},
      {"a decoded limit inside a mail part, read from standard input",
       "MIME-Version: 1.0\nContent-Type: text/plain\n\n" + text(5000, "@mail.example.com") + after, false, smallDecoded,
       "after 51200 decoded bytes", true},
#endif
      {"TNEF: text after the stream", tnefMended(after, [](std::string&) {}), false},
      {"TNEF: cut in its property list", tnefMended("", [](std::string& file) { file.resize(file.size() - 200); }),
       true},
      {"TNEF: a length past the end", tnefMended(after, [](std::string& file) { put32(file, 6 + 5, 0xfffffff0U); }),
       true},
      {"TNEF: a bad checksum", tnefMended(after, [](std::string& file) { file[6 + 9 + 3] = 'X'; }), true},
      {"TNEF: a value's length past its list",
       tnefMended(after, [](std::string& file) { put32(file, file.find("dee@") - 4, 0x7ffffff0U); }), true},
      {"a vCard 2.1, folded where a blank is, as its version does",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nEMAIL:one@example.com\r\nNOTE;QUOTED-PRINTABLE:two@example.org =\r\n"
       "and three@example.net\r\nNOTE:four@example.com\r\n and five@example.org\r\nEND:VCARD\r\nafter the card:" +
           after,
       false},
      {"a calendar cut before its end",
       "BEGIN:VCALENDAR\nBEGIN:VEVENT\nATTENDEE:mailto:a@example.com\nDESCRIPTION:cut " + after, true},
      {"text with ustar where a tar header has it",
       std::string(257, ' ') + "ustar and then us@example.com " + std::string(300, '.'), false},
#if QUILLMARK_COMPOUND_WRITTEN
      {"OLE2: a stream whose size is larger than its chain",
       compoundMended(Storage{{{"Contents", text(60, "@ole.example.com")}}, {}},
                      [](std::string& file) { put32(file, entryOf(file, "Contents") + 0x78, 40000); }),
       true},
      {"OLE2: a stream no storage links to",
       compoundMended(Storage{{{"Contents", text(60, "@ole.example.com")}, {"Other", "x"}}, {}},
                      [](std::string& file) { put32(file, 512 + 0x4c, 0xffffffffU); }),
       false},
      {"OLE2: mini streams whose container has no sector",
       compoundMended(Storage{{{"Small", "sm@example.com"}, {"Contents", text(60, "@ole.example.com")}}, {}},
                      [](std::string& file) { put32(file, entryOf(file, "Root Entry") + 0x74, 0xfffffffeU); }),
       true},
      {"OLE2: a decoded limit inside a stream",
       compoundOf(Storage{{{"Contents", text(5000, "@ole.example.com")}, {"After", "after@example.com"}}, {}}), false,
       smallDecoded, "after 51200 decoded bytes"},
      // libgsf refused it; the mini table's chain tells its sectors.
      {"OLE2: a count of mini table sectors that its chain does not have",
       compoundMended(Storage{{{"WordDocument", text(60, "@doc.example.com")}}, {}},
                      [](std::string& file) { file[0x40] = '\x09'; }),
       false},
      {"compressed RTF: text after the compressed body",
       compoundOf(Storage{{{decode::kCompressedRtfStream, literalRtf("{\\rtf1 to cal@example.net}") + after}}, {}}),
       false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> plain = plainAddresses(c.bytes);
        ASSERT_FALSE(plain.empty());
        for (const bool seekable : {false, true}) {
            SCOPED_TRACE(seekable ? "seekable" : "streamed");
            std::string bytes = c.bytes;
            Found found = lookInside(bytes, c.limits, seekable && !c.unknownSize, 1000);
            if (c.unknownSize) {
                // The fixture tells the size; standard input does not.
                testing::Collected collected;
                testing::CollectingSink collect(collected);
                std::size_t at = 0;
                LookInsideSource source;
                source.read = [&](std::uint8_t* into, std::size_t max) {
                    const std::size_t n = std::min({max, std::size_t{1000}, bytes.size() - at});
                    std::memcpy(into, bytes.data() + at, n);
                    at += n;
                    return n;
                };
                LookInside(source, false, collect, c.limits);
                found.addresses = collected.addresses;
                found.warnings = collected.warnings;
                found.damaged = collected.damaged;
            }
            EXPECT_EQ(missing(plain, found.addresses), std::vector<std::string>{})
                << ::testing::PrintToString(found.places);
            EXPECT_EQ(found.damaged > 0, c.damaged) << ::testing::PrintToString(found.warnings);
            if (c.warning.empty() && !c.damaged) {
                EXPECT_EQ(found.warnings, std::vector<std::string>{});
            } else if (!c.warning.empty()) {
                ASSERT_EQ(found.warnings.size(), 1U);
                EXPECT_NE(found.warnings[0].find(c.warning), std::string::npos) << found.warnings[0];
            }
        }
    }
}

// What a decoded limit stops: the addresses decoded before it are all found.
TEST(NeverLess, ALimitKeepsWhatWasDecodedBeforeIt) {
    LookInsideLimits limits;
    limits.decodedBytes = 50 << 10;
    const std::string content = text(5000, "@gz.example.com");
    const Found found = lookInside(testing::compressed(ARCHIVE_FILTER_GZIP, content), limits);
    const auto decodedAddresses = plainAddresses(content.substr(0, 40 << 10));
    EXPECT_GE(found.addresses.size(), decodedAddresses.size());
}

// Containers that store their members as they are give each address once:
// as many times as the plain scan of the same bytes.
TEST(NeverLess, StoredContainersCountEachAddressOnce) {
    const testing::Files files = {{"a.txt", "first ann@example.com\n"}, {"b.txt", text(300, "@b.example.org")}};
    const std::string content = "BT /F1 12 Tf 72 700 Td (page@example.com) Tj ET";
    const std::string pdf =
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>\nendobj\n"
        "4 0 obj\n<< /Length " +
        std::to_string(content.size()) + " >>\nstream\n" + content +
        "\nendstream\nendobj\n"
        "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
        "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"zip, stored", archiveOf(ARCHIVE_FORMAT_ZIP, {}, files, "zip:compression=store")},
        {"tar", archiveOf(ARCHIVE_FORMAT_TAR_USTAR, {}, files)},
        {"cpio", archiveOf(ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, {}, files)},
        {"7z, stored", archiveOf(ARCHIVE_FORMAT_7ZIP, {}, files, "7zip:compression=store")},
        {"rpm, uncompressed payload", rpmOf(archiveOf(ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, {}, files))},
        {"an uncompressed PDF", pdf},
#if QUILLMARK_COMPOUND_WRITTEN
        {"OLE2", compoundOf(Storage{{{"Contents", text(200, "@ole.example.com")}, {"Small", "sm@example.com"}}, {}})},
#endif
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        for (const bool seekable : {false, true}) {
            Found found = lookInside(bytes, {}, seekable, 1000);
            std::sort(found.addresses.begin(), found.addresses.end());
            EXPECT_EQ(found.addresses, plainAddresses(bytes)) << ::testing::PrintToString(found.places);
            EXPECT_EQ(found.damaged, 0U) << ::testing::PrintToString(found.warnings);
        }
    }
}

#if QUILLMARK_PDF_TEXT_READ
// A page's text is one more reading of its content: what the content holds
// and the page does not show is still found, where it lies.
TEST(NeverLess, APagesTextAddsToItsContentAndReplacesNothing) {
    // A content stream deflated at level 0: its bytes show its text as they are.
    const auto stored = [](const std::string& bytes) {
        uLongf length = compressBound(static_cast<uLong>(bytes.size()));
        std::string out(length, '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), 0);
        out.resize(length);
        return out;
    };
    const std::string content = stored(
        "% comment.person@example.com\n% admin@example.com\n% shown@example.com\n"
        "BT /F1 12 Tf 72 700 Td (shown@example.com) Tj ET\nBT /F1 12 Tf 72 650 Td (sysadmin@example.com) Tj ET\n"
        "BT /F1 12 Tf 9000 9000 Td (outside@example.com) Tj ET\n");
    // A content stream deflated as writers do, drawing an address in two pieces.
    const std::string pieces = deflated("BT /F1 12 Tf 72 600 Td (bob@sales.e) Tj (xample.org) Tj ET\n");
    const std::string other = deflated("BT (other@example.org) Tj ET");
    const std::string pdf =
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 7 0 R] "
        "/Resources << /Font << /F1 5 0 R >> >> >>\nendobj\n"
        "% /Contents 6 0 R\n"
        "4 0 obj\n<< /Filter /FlateDecode /Length " +
        std::to_string(content.size()) + " >>\nstream\n" + content +
        "\nendstream\nendobj\n"
        "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
        "6 0 obj\n<< /Filter /FlateDecode /Length " +
        std::to_string(other.size()) + " >>\nstream\n" + other +
        "\nendstream\nendobj\n"
        "7 0 obj\n<< /Filter /FlateDecode /Length " +
        std::to_string(pieces.size()) + " >>\nstream\n" + pieces +
        "\nendstream\nendobj\n"
        "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    const Found found = lookInside(pdf);
    std::vector<std::string> places = found.places;
    for (std::string& place : places) place = place.substr(0, place.rfind('|'));
    std::sort(places.begin(), places.end());
    // A comment that repeats what the page shows is one more occurrence; an
    // address inside a longer one on the page is still its own, unless it is
    // a drawn piece of it that the file's bytes do not show.
    EXPECT_EQ(places, (std::vector<std::string>{"page-1|bob@sales.example.org", "page-1|shown@example.com",
                                                "page-1|sysadmin@example.com", "stream-1|admin@example.com",
                                                "stream-1|comment.person@example.com", "stream-1|outside@example.com",
                                                "stream-1|shown@example.com", "stream-2|other@example.org"}));
    EXPECT_EQ(missing(plainAddresses(pdf), found.addresses), std::vector<std::string>{});
    EXPECT_TRUE(found.warnings.empty()) << found.warnings[0];
}
#endif

}  // namespace
}  // namespace quillmark
