// Looking inside Excel 97-2003 workbooks: the shared strings joined across
// the CONTINUE records that cut them, each workbook stream written record by
// record here and put in a compound file by libgsf's writer.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/LookInsideFixtures.h"
#include "tests/support/ReferenceScanner.h"

namespace quillmark {
namespace {

#if QUILLMARK_COMPOUND_WRITTEN
using testing::compoundOf;
using testing::Found;
using testing::lookInside;
using testing::Storage;
using testing::widened;

std::string le16(std::size_t value) { return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8 & 0xff)}; }
std::string le32(std::uint64_t value) { return le16(value & 0xffff) + le16(value >> 16 & 0xffff); }

std::string record(std::uint16_t id, const std::string& data) { return le16(id) + le16(data.size()) + data; }

const std::string kBof = record(0x0809, std::string("\x00\x06\x05\x00", 4) + std::string(12, '\0'));
const std::string kEof = record(0x000a, "");
// The flags byte a CONTINUE record starts with when a string's characters go on: 8-bit or UTF-16.
const std::string kNarrow(1, '\0');
const std::string kWideFlag(1, '\x01');

// A string's header: its count of characters, flags, then the runs' count and the phonetic block's size when given.
std::string head(std::size_t characters, bool wide, std::size_t runs = 0, std::uint32_t phonetic = 0,
                 bool withPhonetic = false) {
    std::string bytes = le16(characters);
    bytes.push_back(static_cast<char>((wide ? 1 : 0) | (runs > 0 ? 8 : 0) | (withPhonetic ? 4 : 0)));
    if (runs > 0) bytes += le16(runs);
    if (withPhonetic) bytes += le32(phonetic);
    return bytes;
}

// `text` as characters of its width.
std::string chars(const std::string& text, bool wide) { return wide ? widened(text, false) : text; }

// A whole string: header, characters, runs and phonetic block.
std::string whole(const std::string& text, bool wide = false, std::size_t runs = 0, std::size_t phonetic = 0) {
    return head(text.size(), wide, runs, static_cast<std::uint32_t>(phonetic), phonetic > 0) + chars(text, wide) +
           std::string(4 * runs, '\x41') + std::string(phonetic, 'p');
}

// The shared-string table: the SST record's data (the counts first), then
// each CONTINUE record's data.
std::string sst(const std::string& first, const std::vector<std::string>& continued = {}) {
    std::string records = record(0x00fc, le32(1) + le32(1) + first);
    for (const std::string& data : continued) records += record(0x003c, data);
    return records;
}

// A workbook stream: BOF, `records`, a cell's record, EOF.
std::string workbook(const std::string& records) {
    return kBof + records + record(0x00fd, std::string(10, '\0')) + kEof;
}

std::string compound(const std::string& stream, const std::string& name = "Workbook") {
    return compoundOf(Storage{{{name, stream}}, {}});
}

// The addresses found, sorted.
std::vector<std::string> sorted(std::vector<std::string> addresses) {
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

using testing::plainAddresses;

struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> addresses;  // all found, sorted
    const char* streamName = "Workbook";
};

TEST(LookInside, AWorkbooksSharedStringsAreJoinedAcrossTheirContinueRecords) {
    const std::string ann = "write to ann.lee@example.com today";
    const std::size_t cut = ann.find("example");  // inside the address
    const std::string wideAnn = widened(ann, false);
    const Case cases[] = {
        {"8-bit, then 8-bit",
         workbook(sst(head(ann.size(), false) + ann.substr(0, cut), {kNarrow + ann.substr(cut)})),
         {"ann.lee@example.com"}},
        {"8-bit, then UTF-16",
         workbook(sst(head(ann.size(), false) + ann.substr(0, cut), {kWideFlag + chars(ann.substr(cut), true)})),
         {"ann.lee@example.com"}},
        {"UTF-16, then 8-bit",
         workbook(sst(head(ann.size(), true) + chars(ann.substr(0, cut), true), {kNarrow + ann.substr(cut)})),
         {"ann.lee@example.com"}},
        {"UTF-16, then UTF-16",
         workbook(
             sst(head(ann.size(), true) + chars(ann.substr(0, cut), true), {kWideFlag + chars(ann.substr(cut), true)})),
         {"ann.lee@example.com"}},
        {"three records, the address across both cuts",
         workbook(sst(head(ann.size(), false) + ann.substr(0, 12),
                      {kWideFlag + chars(ann.substr(12, 6), true), kNarrow + ann.substr(18)})),
         {"ann.lee@example.com"}},
        // A header cut between its count and its flags goes on with no flags byte of its own.
        {"a header across the cut",
         workbook(sst(whole("one bo@example.org") + le16(ann.size()),
                      {kNarrow + ann.substr(0, cut), kNarrow + ann.substr(cut)})),
         {"ann.lee@example.com", "bo@example.org"}},
        // Rich-text runs and a phonetic block run on into the next record, as bytes, before the next string.
        {"runs and a phonetic block across the cut",
         workbook(sst(head(5, false, 3, 9, true) + "first" + std::string(6, 'A'),
                      {std::string(6, 'A') + std::string(9, 'p') + whole("then cy@example.net")})),
         {"cy@example.net"}},
        {"strings whole in their records are found once",
         workbook(sst(whole("dee@example.com") + whole("eve@example.org", true) + whole("x", false, 2, 3),
                      {kNarrow + std::string("nothing")})),
         {"dee@example.com", "eve@example.org"}},
        // Addresses outside the table (a sheet name, a hyperlink) are the stream's own.
        {"other records",
         workbook(
             record(0x0085, std::string(6, '\0') + le16(17).substr(0, 1) + std::string(1, '\0') + "fay@example.com.x") +
             sst(head(ann.size(), false) + ann.substr(0, cut), {kNarrow + ann.substr(cut)}) +
             record(0x01b8, widened("mailto:gus@example.org", false))),
         {"ann.lee@example.com", "fay@example.com.x", "gus@example.org"}},
        {"an Excel 5 book",
         workbook(sst(head(ann.size(), false) + ann.substr(0, cut), {kNarrow + ann.substr(cut)})),
         {"ann.lee@example.com"},
         "Book"},
        // Encrypted records are not read as strings: the table's bytes are the stream's own.
        {"an encrypted workbook",
         workbook(record(0x002f, std::string(6, '\0')) +
                  sst(head(ann.size(), false) + ann.substr(0, cut), {kNarrow + ann.substr(cut)})),
         {}},
        // Not a workbook's records: the stream as it is.
        {"no BOF record", "plain text hal@example.com\n", {"hal@example.com"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Found found = lookInside(compound(c.stream, c.streamName));
        EXPECT_EQ(sorted(found.addresses), c.addresses);
        EXPECT_TRUE(found.warnings.empty()) << found.warnings[0];
        for (const std::string& place : found.places) EXPECT_TRUE(place.starts_with(c.streamName)) << place;
    }
}

TEST(LookInside, AWorkbooksJoinedStringIsFoundWhereItsTextIsHandedOn) {
    const std::string text = "to ivy@example.com";
    const std::string stream = workbook(sst(head(text.size(), false) + text.substr(0, 8), {kNarrow + text.substr(8)}));
    const Found found = lookInside(compound(stream));
    EXPECT_EQ(found.places, (std::vector<std::string>{"Workbook|ivy@example.com|3"}));
}

// Workbooks whose tables lie: what they hold is read as far as it goes,
// bounded, and every address the plain scan finds is found.
TEST(LookInside, AHostileWorkbookIsReadAsFarAsItGoes) {
    const std::string after = record(0x0204, "after jo@example.com.");
    const std::string longRecord = std::string(8000, 'x') + " kim@example.org ";
    const struct {
        const char* name;
        std::string stream;
    } cases[] = {
        {"a count past the table's end", workbook(sst(head(65535, false) + "cut lee@example.com") + after)},
        {"a count past the stream's end", kBof + sst(head(65535, true) + widened("cut lee@example.com", false))},
        {"a phonetic block of 4 GiB",
         workbook(sst(head(3, false, 0, 0xffffffffU, true) + "abc" + whole("mo@example.org"), {kNarrow + " more"})) +
             after},
        {"65535 runs", workbook(sst(head(3, false, 65535) + "abc" + whole("nat@example.org")) + after)},
        {"a record longer than the stream", kBof + record(0x00fc, "").substr(0, 2) + le16(60000) + "oz@example.com"},
        {"UTF-16 cut in a character", workbook(sst(head(20, true) + widened("pam@example", false) + "\x2e",
                                                   {kWideFlag + widened("com tail pam", false)}))},
        {"continue records of a flags byte alone",
         [&] {
             std::vector<std::string> flags(2000, std::string(1, '\x01'));
             flags.push_back(kNarrow + std::string("qi@example.org and more text"));
             return workbook(sst(head(60, false) + "start ", flags)) + after;
         }()},
        {"an empty table and empty records", workbook(record(0x00fc, "") + record(0x003c, "") + after)},
        {"records of text", workbook(record(0x00fc, le32(1) + le32(1)) + record(0x003c, longRecord) + after)},
        {"a cut header at the stream's end", kBof + record(0x00fc, le32(1) + le32(1) + "\x05")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = compound(c.stream);
        const Found found = lookInside(file);
        std::vector<std::string> lost;
        const std::vector<std::string> plain = plainAddresses(file);
        const std::vector<std::string> got = sorted(found.addresses);
        std::set_difference(plain.begin(), plain.end(), got.begin(), got.end(), std::back_inserter(lost));
        EXPECT_TRUE(lost.empty()) << lost[0];
        EXPECT_EQ(found.damaged, 0U);
    }
}
#endif

}  // namespace
}  // namespace quillmark
