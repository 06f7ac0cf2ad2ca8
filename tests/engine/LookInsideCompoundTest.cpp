// Looking inside OLE2 compound files and their compressed RTF bodies.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/decode/LookInside.h"
#include "engine/decode/formats/Lzfu.h"
#include "tests/engine/LookInsideFixtures.h"

namespace quillmark {
namespace {

using testing::compressed;
using testing::Found;
using testing::lookInside;
using testing::widened;
#if QUILLMARK_COMPOUND_READ
using testing::compoundOf;
using testing::literalRtf;
using testing::Storage;
#endif

// The examples of the published compressed RTF format, and bodies cut short
// or of another kind.
TEST(LookInside, CompressedRtfDecompressesAsThePublishedExamplesDo) {
    const auto bytes = [](std::initializer_list<int> values) {
        std::string out;
        for (const int v : values) out.push_back(static_cast<char>(v));
        return out;
    };
    const struct {
        std::string compressed;
        bool known;
        std::string rtf;
    } cases[] = {
        {bytes({0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1, 0xc5, 0xc7, 0xa7, 0x03,
                0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32, 0x35, 0x42, 0x32, 0x0a, 0xf3, 0x20, 0x68, 0x65,
                0x6c, 0x09, 0x00, 0x20, 0x62, 0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d, 0x0a, 0x80, 0x0f, 0xa0}),
         true, "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n"},
        // A reference that reads bytes it writes.
        {bytes({0x1a, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xe2, 0xd4, 0x4b,
                0x51, 0x41, 0x00, 0x04, 0x20, 0x57, 0x58, 0x59, 0x5a, 0x0d, 0x6e, 0x7d, 0x01, 0x0e, 0xb0}),
         true, "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}"},
        {bytes({0x12, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x4d, 0x45, 0x4c, 0x41, 0, 0, 0, 0}) + "{\\rtf}", true,
         "{\\rtf"},
        // Cut inside its second reference: what the first gave.
        {bytes({0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a,
                0x46, 0x75, 0xf1, 0xc5, 0xc7, 0xa7, 0x03, 0x00, 0x0a, 0x72}),
         true, "{\\rtf1\\ansi\\"},
        {std::string("{\\rtf1 plain text, not compressed}"), false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string rtf = "left over";
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.compressed.data());
        EXPECT_EQ(decode::DecompressRtf({data, c.compressed.size()}, rtf), c.known) << c.rtf;
        EXPECT_EQ(rtf, c.rtf);
    }
}

#if QUILLMARK_COMPOUND_READ
// An Outlook message's shape: property streams in UTF-16 and 8-bit, a
// compressed RTF body, an attachment holding a file and an embedded
// message; a Word-like stream long enough for regular sectors, with an
// address across a sector's edge; and a stream whose name is an address.
TEST(LookInside, CompoundFilesGiveEachStreamWholeAndTheirOwnBytesOnce) {
    std::string document = widened(std::string(250, '.') + " fay@example.com " + std::string(3000, '.'), false);
    const std::string fay = widened("fay@example.com", false);
    const Storage message{{{"__substg1.0_0037001F", widened("Subject for ann@example.com", false)},
                           {"__substg1.0_0C1F001E", "ben@example.org"},
                           {decode::kCompressedRtfStream, literalRtf("{\\rtf1 write to cal@example.net}")},
                           {"WordDocument", document},
                           {"gil@example.net", "x"}},
                          {{"__attach_version1.0_#00000000",
                            Storage{{{"__substg1.0_37010102", "attached: dee@example.com"}},
                                    {{"__substg1.0_3701000D",
                                      Storage{{{"__substg1.0_0037001F", widened("eve@example.org", false)}}, {}}}}}}}};
    const std::string file = compoundOf(message);
    ASSERT_GT(file.size(), 4096U);
    ASSERT_NE(file.find(fay), std::string::npos);
    const std::string name = widened("gil@example.net", false);
    const Found found = lookInside(file);
    std::vector<std::string> places = found.places;
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places, (std::vector<std::string>{
                          "WordDocument|fay@example.com|" + std::to_string(document.find(fay)),
                          "__attach_version1.0_#00000000!__substg1.0_3701000D!__substg1.0_0037001F|eve@example.org|0",
                          "__attach_version1.0_#00000000!__substg1.0_37010102|dee@example.com|10",
                          "__substg1.0_0037001F|ann@example.com|24",
                          "__substg1.0_0C1F001E|ben@example.org|0",
                          "__substg1.0_10090102|cal@example.net|16",
                          "|gil@example.net|" + std::to_string(file.find(name)),
                      }));
    EXPECT_TRUE(found.warnings.empty()) << found.warnings[0];
}

TEST(LookInside, ADamagedCompoundFileIsScannedAsItIsAndSaysSo) {
    const std::string file = compoundOf(Storage{{{"Contents", "hal@example.com " + std::string(5000, '.')}}, {}});
    // The sector table's first sector number, in the header, out of the file.
    std::string damaged = file;
    damaged.replace(0x4c, 4, std::string(4, '\x7f'));
    const Found found = lookInside(damaged);
    EXPECT_EQ(found.places, (std::vector<std::string>{"|hal@example.com|" + std::to_string(file.find("hal@"))}));
    ASSERT_EQ(found.warnings.size(), 1U);
    EXPECT_NE(found.warnings[0].find("damaged compound file"), std::string::npos) << found.warnings[0];
    EXPECT_EQ(found.damaged, 1U);
}
#endif

}  // namespace
}  // namespace quillmark
