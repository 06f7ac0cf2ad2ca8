// Looking inside OLE2 compound files and their compressed RTF bodies.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/decode/LookInside.h"
#include "engine/decode/formats/Lzfu.h"
#include "tests/engine/LookInsideFixtures.h"
#include "tests/support/TempFolder.h"

namespace quillmark {
namespace {

using testing::compressed;
using testing::Found;
using testing::lookInside;
using testing::widened;
#if QUILLMARK_COMPOUND_WRITTEN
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

#if QUILLMARK_COMPOUND_WRITTEN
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

// Gives the directory entry named `from` (ASCII) the name of UTF-16 `units`,
// as `length` bytes (its terminating zero among them, as writers count).
void rename(std::string& file, const std::string& from, const std::u16string& units, std::size_t length) {
    const std::size_t at = file.find(widened(from, false) + std::string(2, '\0'));
    ASSERT_NE(at, std::string::npos) << from;
    std::string name(64, '\0');
    for (std::size_t i = 0; i < units.size() && 2 * i + 1 < name.size(); ++i) {
        name[2 * i] = static_cast<char>(units[i] & 0xff);
        name[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    file.replace(at, name.size(), name);
    file[at + 0x40] = static_cast<char>(length & 0xff);
    file[at + 0x41] = static_cast<char>(length >> 8);
}

// libgsf lists a storage's entries sorted by name whatever the shape of the
// directory's tree: shorter names first, then by their letters in upper
// case; of equal names, the entry its walk of the tree met last comes first.
// Names given to a tree written in another order, with ties, letters whose
// upper case lies outside ASCII, a name outside the Basic Multilingual
// Plane, a name stored as 8-bit bytes, a lone surrogate and a name too long,
// list as libgsf lists them, as UTF-8 names alike.
TEST(LookInside, CompoundStoragesListTheirEntriesAsLibgsfDoes) {
    const std::vector<std::u16string> names = {u"b",
                                               u"a",
                                               u"C",
                                               u"B",
                                               u"c",
                                               u"aa",
                                               u"A",
                                               u"\u00e9",
                                               u"\u00ca",
                                               u"\u03b1",
                                               u"\u0392",
                                               u"\u01c5",
                                               u"\u01c4",
                                               u"\u01c6",
                                               u"\u00ff",
                                               u"\u0178",
                                               u"\u00b5",
                                               u"\u039c",
                                               u"\U0001d49c",
                                               u"\uff46",
                                               u"xx",
                                               u"\u00df",
                                               u"\u1e9e",
                                               u"\u0001CompObj",
                                               u"\u0005SummaryInformation",
                                               u"same",
                                               u"same",
                                               u"_",
                                               u"__substg1.0_0037001F",
                                               u"__substg1.0_0037001f",
                                               u"Z",
                                               u"\xd800x"};
    const auto numbered = [](std::size_t i) { return std::to_string(100 + i).insert(0, 1, 'n'); };
    Storage inner;
    Storage root;
    for (std::size_t i = 0; i < names.size(); ++i) {
        root.streams.push_back({numbered(i), "x"});
        inner.streams.push_back({numbered(i + names.size()), "y"});
    }
    root.storages.push_back({"n999", inner});
    std::string file = compoundOf(root);
    // Written sorted by their numbers, the entries get names in another order
    // (7 and 11 are prime to the count of names: each name is given once).
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::u16string& name = names[(i * 7) % names.size()];
        rename(file, numbered(i), name, 2 * name.size() + 2);
        rename(file, numbered(i + names.size()), names[(i * 11 + 3) % names.size()],
               2 * names[(i * 11 + 3) % names.size()].size() + 2);
    }
    // A name of 8-bit bytes, a name whose length is past the field's.
    std::string eightBit = file;
    const std::size_t storageAt = file.find(widened("n999", false) + std::string(2, '\0'));
    ASSERT_NE(storageAt, std::string::npos);
    eightBit.replace(storageAt, 6, std::string("Ab\xc3\xa9\0\0", 6));
    eightBit[storageAt + 0x40] = 5;
    std::string tooLong = file;
    tooLong[storageAt + 0x40] = 66;
    // An odd length: libgsf reads the unit it starts.
    std::string oddLength = file;
    oddLength[storageAt + 0x40] = 7;
    for (const std::string* variant : {&file, &eightBit, &tooLong, &oddLength}) {
        const std::vector<std::string> wanted = testing::libgsfCompoundListing(*variant);
        ASSERT_EQ(wanted.size(), 2 * names.size() + 1);
        EXPECT_EQ(testing::ourCompoundListing(*variant), wanted);
    }
}

// Workbooks that LibreOffice writes with a compound file writer of its own,
// a small one (its streams in mini sectors but the workbook) and a large one:
// every stream holds the bytes python3-olefile reads from it, and the
// storages list as libgsf's reader lists them.
TEST(CompoundReference, LibreOfficeWorkbooksReadAsOlefileAndLibgsfReadThem) {
    const std::string folder = testing::PrivateTempDir() + "workbooks";
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    std::string large = "name,mail\n";
    for (int i = 0; i < 3000; ++i) {
        const std::string number = std::to_string(i);
        large.append("p").append(number).append(",person").append(number).append("@example.org\n");
    }
    std::ofstream(folder + "/small.csv") << "name,mail\nann,ann@example.com\nzo\xc3\xab,zoe@example.net\n";
    std::ofstream(folder + "/large.csv") << large;
    const std::string olefile =
        "/usr/bin/python3 -c \"import olefile, sys\n"
        "file = olefile.OleFileIO(sys.argv[1])\n"
        "for path in file.listdir(streams=True, storages=False):\n"
        "    print('/'.join(path) + '\\t' + file.openstream(path).read().hex())\" ";
    for (const char* name : {"small", "large"}) {
        SCOPED_TRACE(name);
        const std::string made = "cd '" + folder + "' && soffice -env:UserInstallation=file://$PWD/office --headless " +
                                 "--convert-to xls " + name + ".csv > /dev/null 2>&1 && " + olefile + name +
                                 ".xls | LC_ALL=C sort > " + name + ".olefile";
        ASSERT_EQ(std::system(made.c_str()), 0) << "soffice or python3-olefile failed";
        const std::string file = testing::ReadFileBytes(folder + "/" + name + ".xls");
        std::vector<std::string> wanted;
        std::istringstream lines(testing::ReadFileBytes(folder + "/" + name + ".olefile"));
        for (std::string line; std::getline(lines, line);) wanted.push_back(line);
        ASSERT_GE(wanted.size(), 3U);
        EXPECT_EQ(testing::ourCompoundStreams(file), wanted);
        EXPECT_EQ(testing::ourCompoundListing(file), testing::libgsfCompoundListing(file));
    }
}

// An entry of no known type at the top of the root's tree is passed over;
// the entries its links lead to are read (libgsf dropped them all).
TEST(LookInside, ACompoundEntryOfNoKnownTypeLeavesItsSiblingsRead) {
    std::string file = compoundOf(
        Storage{{{"Alpha", "ann@example.com"}, {"Beta", "ben@example.org"}, {"Gamma", "gil@example.net"}}, {}});
    // The root entry, first in the directory's one sector, and the entry its tree starts at.
    const std::size_t rootAt = file.find(widened("Root Entry", false));
    ASSERT_NE(rootAt, std::string::npos);
    const std::size_t top = static_cast<unsigned char>(file[rootAt + 0x4c]);
    ASSERT_LT(top, 4U);
    const std::size_t topAt = rootAt + 128 * top;
    file[topAt + 0x42] = '\0';
    std::string skipped;
    for (std::size_t i = 0; i < 2 * 5 && file[topAt + i] != '\0'; i += 2) skipped += file[topAt + i];
    const std::vector<std::string> all = {"Alpha|ann@example.com|0", "Beta|ben@example.org|0",
                                          "Gamma|gil@example.net|0"};
    std::vector<std::string> wanted;
    for (const std::string& place : all)
        if (place.compare(0, skipped.size() + 1, skipped + "|") != 0) wanted.push_back(place);
    ASSERT_EQ(wanted.size(), 2U) << skipped;
    const Found found = lookInside(file);
    std::vector<std::string> inStreams;
    for (const std::string& place : found.places)
        if (place[0] != '|') inStreams.push_back(place);
    std::sort(inStreams.begin(), inStreams.end());
    EXPECT_EQ(inStreams, wanted);
    // The passed-over stream's data are scanned where they lie.
    EXPECT_EQ(found.places.size(), 3U) << ::testing::PrintToString(found.places);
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
