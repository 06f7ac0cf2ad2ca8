// Looking inside Outlook TNEF streams (winmail.dat): attributes, MAPI
// properties, the compressed RTF body and attachments as members; damaged
// and hostile streams read as far as they go, the rest as the file's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/decode/Container.h"
#include "engine/decode/LookInside.h"
#include "tests/engine/LookInsideFixtures.h"
#include "tests/engine/TnefFixtures.h"

namespace quillmark {
namespace {

using testing::archiveOf;
using testing::Found;
using testing::le32;
using testing::lookInside;
using testing::mapiProperties;
using testing::MapiProperty;
using testing::tnefAttribute;
using testing::tnefOf;
using testing::widened;
constexpr auto kMessage = testing::kTnefMessage;
constexpr auto kAttachment = testing::kTnefAttachment;

// Compressed RTF of literals only: a flag byte of zeros before each eight.
std::string literalRtf(const std::string& rtf) {
    std::string body;
    for (std::size_t i = 0; i < rtf.size(); i += 8) body += '\0' + rtf.substr(i, 8);
    return le32(static_cast<std::uint32_t>(body.size() + 12)) + le32(static_cast<std::uint32_t>(rtf.size())) + "LZFu" +
           le32(0) + body;
}

std::vector<std::string> sorted(std::vector<std::string> places) {
    std::sort(places.begin(), places.end());
    return places;
}

std::string nul(const std::string& text) { return text + std::string(1, '\0'); }

// A message's shape as Outlook writes it: its attributes, its MAPI
// properties (UTF-16, 8-bit, named, multi-valued, fixed-size, the
// compressed RTF body), a recipient, and three attachments: a file, a zip
// archive, an embedded message.
std::string message() {
    const std::string renderData(14, '\0');
    const std::string inner = tnefOf({tnefAttribute(kMessage, 0x00018004, nul("inner lee@example.net"))});
    return tnefOf({
        tnefAttribute(kMessage, 0x00089006, le32(0x00010000)),
        tnefAttribute(kMessage, 0x00078008, nul("IPM.Note")),
        tnefAttribute(kMessage, 0x00018004, nul("Subject for ann@example.com")),
        tnefAttribute(kMessage, 0x0002800c, nul("write to bob@example.org")),
        tnefAttribute(kMessage, 0x00069003,
                      mapiProperties({
                          {0x0037001f, {widened("wide cal@example.net", false) + std::string(2, '\0')}},
                          {0x0c1f001e, {nul("dee@example.com")}},
                          {0x10090102, {literalRtf("{\\rtf1 write to eve@example.org}")}},
                          {0x0e080003, {le32(1234)}},
                          {0x8000001e, {nul("fay@example.com")}, widened("x-mia@example.com", false)},
                          {0x6700101e, {nul("gil@example.net"), nul("hal@example.org")}},
                      })),
        tnefAttribute(kMessage, 0x00069004, le32(1) + mapiProperties({{0x3003001e, {nul("ivy@example.com")}}})),
        tnefAttribute(kAttachment, 0x00069002, renderData),
        tnefAttribute(kAttachment, 0x00018010, nul("NOTES~1.TXT")),
        tnefAttribute(kAttachment, 0x0006800f, "attached jon@example.com\n"),
        tnefAttribute(kAttachment, 0x00069005,
                      mapiProperties({{0x3707001f, {widened("notes long.txt", false) + std::string(2, '\0')}},
                                      {0x37050003, {le32(1)}}})),
        tnefAttribute(kAttachment, 0x00069002, renderData),
        tnefAttribute(kAttachment, 0x00018010, nul("inner.zip")),
        tnefAttribute(kAttachment, 0x0006800f,
                      archiveOf(ARCHIVE_FORMAT_ZIP, {}, {{"inner.txt", "zipped zoe@example.com\n"}})),
        tnefAttribute(kAttachment, 0x00069002, renderData),
        tnefAttribute(kAttachment, 0x00069005,
                      mapiProperties({{0x37050003, {le32(5)}},
                                      {0x3001001e, {nul("forwarded")}},
                                      {0x3701000d, {testing::kIMessage + inner}}})),
    });
}

TEST(LookInside, TnefGivesItsAttributesPropertiesBodyAndAttachments) {
    const std::string file = message();
    ASSERT_EQ(decode::Classify({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}), decode::Kind::Tnef);
    const std::string mia = widened("x-mia@example.com", false);
    for (const bool seekable : {false, true}) {
        const Found found = lookInside(file, {}, seekable, 100);
        EXPECT_EQ(sorted(found.places), (std::vector<std::string>{
                                            "__recip_version1.0_#00000000!__substg1.0_3003001E|ivy@example.com|0",
                                            "__substg1.0_0037001F|cal@example.net|10",
                                            "__substg1.0_0C1F001E|dee@example.com|0",
                                            "__substg1.0_10090102|eve@example.org|16",
                                            "__substg1.0_6700101E-00000000|gil@example.net|0",
                                            "__substg1.0_6700101E-00000001|hal@example.org|0",
                                            "__substg1.0_8000001E|fay@example.com|0",
                                            "attBody|bob@example.org|9",
                                            "attSubject|ann@example.com|12",
                                            "forwarded!attSubject|lee@example.net|6",
                                            "inner.zip!inner.txt|zoe@example.com|7",
                                            "notes long.txt|jon@example.com|9",
                                            // A named property's name is the file's own bytes, read as
                                            // UTF-16 units at even offsets where both readings see it.
                                            "|x-mia@example.com|" + std::to_string(file.find(mia) / 2 * 2),
                                        }));
        EXPECT_EQ(found.warnings, std::vector<std::string>{});
    }
}

// Hostile and damaged streams: what reads is read, the rest is scanned as
// it lies, and the damage is told; nothing is held for a length the file
// does not have.
TEST(LookInside, ADamagedTnefStreamIsReadAsFarAsItGoesAndSaysSo) {
    const std::string subject = tnefAttribute(kMessage, 0x00018004, nul("Subject for ann@example.com"));
    const std::string body = tnefAttribute(kMessage, 0x0002800c, nul("write to bob@example.org"));
    std::string badChecksum = tnefOf({subject, body});
    badChecksum[badChecksum.size() - 1] ^= 0x55;
    std::string hugeLength = tnefOf({subject, body});
    hugeLength.replace(6 + subject.size() + 5, 4, le32(0xfffffff0));
    std::string hugeCount = tnefOf(
        {subject, tnefAttribute(kMessage, 0x00069003,
                                mapiProperties({{0x0c1f001e, {nul("dee@example.com")}}, {0x3001001e, {nul("x")}}}))});
    // The list's count of properties, the first one's tag, its first value's length.
    const std::size_t props = 6 + subject.size() + 9;
    std::string hugeValue = hugeCount;
    std::string unknownType = hugeCount;
    hugeCount.replace(props, 4, le32(0x7fffffff));
    hugeValue.replace(props + 12, 4, le32(0x7fffffff));
    unknownType.replace(props + 4, 4, le32(0x0c1f0077));
    const std::string bob = "|bob@example.org|" + std::to_string(6 + subject.size() + 18);
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> places;
        std::string warning;  // a part of a warning; a changed property list's checksum is told too
    } cases[] = {
        {"a bad checksum", badChecksum, {"attBody|bob@example.org|9", "attSubject|ann@example.com|12"}, "checksums"},
        {"cut in its last attribute",
         tnefOf({subject, body}).substr(0, 6 + subject.size() + 33),
         {"attSubject|ann@example.com|12", bob},
         "cut short"},
        {"a length past the end", hugeLength, {"attSubject|ann@example.com|12", bob}, "cut short"},
        {"a property list counting more properties than it holds",
         hugeCount,
         {"__substg1.0_0C1F001E|dee@example.com|0", "attSubject|ann@example.com|12"},
         "do not read"},
        {"a value longer than its list",
         hugeValue,
         {"attSubject|ann@example.com|12", "|dee@example.com|"},
         "do not read"},
        {"a type not known", unknownType, {"attSubject|ann@example.com|12", "|dee@example.com|"}, "do not read"},
        {"the signature alone", tnefOf({}), {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Found found = lookInside(c.bytes, {}, false, 7);
        std::vector<std::string> places = sorted(found.places);
        // Offsets in the file's own bytes are checked where they are given.
        for (std::size_t i = 0; i < places.size() && i < c.places.size(); ++i)
            if (c.places[i].ends_with('|')) places[i] = places[i].substr(0, places[i].rfind('|') + 1);
        EXPECT_EQ(places, c.places);
        if (c.warning.empty()) {
            EXPECT_EQ(found.warnings, std::vector<std::string>{});
        } else {
            EXPECT_TRUE(std::any_of(found.warnings.begin(), found.warnings.end(), [&](const std::string& warning) {
                return warning.find(c.warning) != std::string::npos;
            })) << ::testing::PrintToString(found.warnings);
            EXPECT_EQ(found.damaged, found.warnings.size());
        }
    }
}

// Text after the stream's last attribute is the file's own, scanned as it is.
TEST(LookInside, TextAfterATnefStreamIsScannedAsItIs) {
    const std::string stream = tnefOf({tnefAttribute(kMessage, 0x00018004, nul("Subject for ann@example.com"))});
    const Found found = lookInside(stream + "\n tail tail@example.com\n");
    EXPECT_EQ(sorted(found.places),
              (std::vector<std::string>{"attSubject|ann@example.com|12",
                                        "|tail@example.com|" + std::to_string(stream.size() + 7)}));
    EXPECT_EQ(found.warnings, std::vector<std::string>{});
}

// An application/ms-tnef part of a mail message, as Outlook sends winmail.dat.
TEST(LookInside, ATnefPartOfAMailMessageIsLookedInside) {
    if (!QUILLMARK_MAIL_DECODED) GTEST_SKIP() << "this build decodes no mail parts";
    const std::string mail =
        "From: ann@example.com\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
        "--XX\r\nContent-Type: text/plain\r\n\r\nsee the attachment\r\n"
        "--XX\r\nContent-Type: application/ms-tnef; name=\"winmail.dat\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        testing::base64(message()) + "--XX--\r\n";
    const Found found = lookInside(mail);
    const std::vector<std::string> places = sorted(found.places);
    for (const std::string place : {"part-2!attSubject|ann@example.com|12", "part-2!notes long.txt|jon@example.com|9",
                                    "part-2!inner.zip!inner.txt|zoe@example.com|7",
                                    "part-2!forwarded!attSubject|lee@example.net|6", "|ann@example.com|6"})
        EXPECT_EQ(std::count(places.begin(), places.end(), place), 1) << place;
    EXPECT_EQ(found.warnings, std::vector<std::string>{});
}

}  // namespace
}  // namespace quillmark
