/*
 * Runs the address extraction on in-memory sources and checks the result lines, the run summary,
 * the padding of the source, and the gauge and pump calls; a second group does the same for
 * extraction while a file loads. Bytes go into a source stream, and extraction writes each address
 * with CR LF to a result stream and, for grid runs, to the rows from a start value on. Expected
 * results come from a hand-written table, from fixed texts, or from referenceScan run on the same
 * bytes. Extraction appends 70 bytes to a source of eleven bytes or more, so tests that reuse a
 * source must allow for its growth.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/Stream_Analuseur.h"
#include "engine/emails_analyze.h"
#include "engine/scan/AddressRule.h"
#include "tests/support/Fakes.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ReferenceScanner.h"
#include "tests/support/TempFolder.h"

namespace quillmark {
namespace {

using testing::FakeGrid;
using testing::RecordingGauge;
using testing::ScriptedPump;

// Each call builds its own source and result, so the padding that extraction appends never reaches
// a second call. The lines come back with their CR LF, so expected values need it too.
std::vector<std::string> scan(std::string_view bytes) {
    MemoryStream source, result;
    testing::fill(source, bytes);
    NullGauge gauge;
    NullPump pump;
    ExtractToStream(source, result, 0, gauge, pump);
    return testing::lines(result);
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

struct ScanCase {
    const char* name;
    std::string source;
    std::vector<std::string> expected;  // without CR LF
};

// The table is the parameter source, so each row runs and is reported as a test of its own, under
// the row's name.
class ScannerCases : public ::testing::TestWithParam<ScanCase> {};

// Both the scanner and the reference are held against the table. A wrong rule shared by scanner
// and reference would pass the random comparisons below, but fails here.
TEST_P(ScannerCases, FindsExactlyTheExpectedAddresses) {
    const ScanCase& c = GetParam();
    std::vector<std::string> expected;
    for (const auto& address : c.expected) expected.push_back(address + "\r\n");
    EXPECT_EQ(scan(c.source), expected);
    EXPECT_EQ(testing::referenceScan(c.source, 0).lines, expected) << "reference disagrees with the table";
}

// These strings sit on both sides of the limit: a part of 69 characters is kept and one of 70 is
// dropped. The domains count their suffix, so 65 letters plus ".com" make 69 and 66 make 70.
const std::string kLocal69 = repeat('a', 69);
const std::string kLocal70 = repeat('a', 70);
const std::string kDomain69 = repeat('d', 65) + ".com";
const std::string kDomain70 = repeat('d', 66) + ".com";

INSTANTIATE_TEST_SUITE_P(
    Table, ScannerCases,
    ::testing::Values(
        ScanCase{"plain", "write to john@example.com today", {"john@example.com"}},
        ScanCase{"at_first_byte", "@example.com is not an address", {}},
        ScanCase{"local_starts_at_first_byte", "john@example.com, see", {"john@example.com"}},
        ScanCase{"domain_ends_at_last_byte", "mail: john@example.com", {"john@example.com"}},
        ScanCase{"whole_source_is_address", "jo@example.com", {"jo@example.com"}},
        ScanCase{"local_of_reach_minus_one", " " + kLocal69 + "@example.com ", {kLocal69 + "@example.com"}},
        ScanCase{"local_of_reach_is_dropped", " " + kLocal70 + "@example.com ", {}},
        ScanCase{"local_longer_than_reach_is_dropped", repeat('b', 200) + "@example.com ", {}},
        ScanCase{"local_of_reach_at_first_byte", kLocal70 + "@example.com", {}},
        ScanCase{"domain_of_reach_minus_one", " ab@" + kDomain69 + " ", {"ab@" + kDomain69}},
        ScanCase{"domain_of_reach_is_dropped", " ab@" + kDomain70 + " ", {}},
        ScanCase{"domain_of_reach_at_last_byte", "xx ab@" + kDomain70, {}},
        ScanCase{"plus_ends_local_part", "see a+bob@example.org", {"bob@example.org"}},
        ScanCase{"high_bytes_end_local_part",
                 "\xC3\xA9"
                 "bob@example.org",
                 {"bob@example.org"}},
        ScanCase{"angle_brackets", "<anne@mail.example.net>", {"anne@mail.example.net"}},
        ScanCase{"domain_without_dot", "user@localhost and more", {}},
        ScanCase{"trailing_dot_dropped", "Mail jane@example.com. Thanks", {"jane@example.com"}},
        ScanCase{"two_trailing_dots_keep_one", "Mail jane@example.com.. x", {"jane@example.com."}},
        ScanCase{"domain_single_dot", " longname@. x", {"longname@"}},
        ScanCase{"domain_single_dot_short", " abcdef@. x", {}},
        ScanCase{"seven_characters_dropped", " a@b.cde           ", {}},
        ScanCase{"eight_characters_kept", " a@b.cdef          ", {"a@b.cdef"}},
        ScanCase{"seven_after_dot_removal", " ab@c.de.          ", {}},
        ScanCase{"eight_after_dot_removal", " abc@c.de.         ", {"abc@c.de"}},
        ScanCase{"case_kept", "To: John.Doe@Example.COM", {"John.Doe@Example.COM"}},
        ScanCase{"duplicates_kept", "a.b@c.de.com a.b@c.de.com", {"a.b@c.de.com", "a.b@c.de.com"}},
        ScanCase{"double_at", "john@@example.com xxxx", {}},
        ScanCase{"at_ends_domain", "xy@ab.cd@ef.gh ", {"xy@ab.cd", "ab.cd@ef.gh"}},
        ScanCase{"percent_ends_sides", "%%%%joe@site.org%%%%", {"joe@site.org"}},
        ScanCase{"cr_lf_between", "a@example.com\r\nb@example.com\r\n", {"a@example.com", "b@example.com"}},
        ScanCase{"nul_bytes", std::string("\0joe@site.org\0", 14), {"joe@site.org"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Scanner, SourcesOfTenBytesOrFewerAreLeftUntouched) {
    for (std::size_t size = 0; size <= 10; ++size) {
        MemoryStream source, result;
        testing::fill(source, std::string("a@b.cdefgh").substr(0, size));
        source.setPosition(static_cast<std::int64_t>(size / 2));
        result.write("old");
        RecordingGauge gauge;
        ScriptedPump pump;
        EXPECT_EQ(ExtractToStream(source, result, 5, gauge, pump), "<5>{0}[]");
        EXPECT_EQ(source.size(), static_cast<std::int64_t>(size));
        EXPECT_EQ(source.position(), static_cast<std::int64_t>(size / 2));
        EXPECT_EQ(result.size(), 0);
        EXPECT_EQ(gauge.maxValue, static_cast<std::int64_t>(size));
        EXPECT_EQ(gauge.progress, 0);
        EXPECT_EQ(pump.count, 0);
    }
}

// Eleven is the smallest size that is scanned: 11 bytes and 70 of padding make 81, which is also
// the final position and progress. The gauge's maximum stays at the unpadded 11. Its progress is
// set before its maximum, and the result is rewound to 0 for whoever reads it next.
TEST(Scanner, ElevenBytesArePaddedToEightyOneAndScannedToTheEnd) {
    MemoryStream source, result;
    testing::fill(source, "ab@cd.efgh ");
    RecordingGauge gauge;
    NullPump pump;
    EXPECT_EQ(ExtractToStream(source, result, 0, gauge, pump), "<1>{0}[]");
    EXPECT_EQ(source.size(), 81);
    EXPECT_EQ(source.position(), 81);
    EXPECT_EQ(source.view().substr(11), std::string(70, '%'));
    EXPECT_EQ(result.view(), "ab@cd.efgh\r\n");
    EXPECT_EQ(result.position(), 0);
    EXPECT_EQ(gauge.maxValue, 11);
    EXPECT_EQ(gauge.progress, 81);
    EXPECT_EQ(gauge.events.front(), "progress");
    EXPECT_EQ(gauge.events.at(1), "max");
}

// The text has 37 bytes, and each run appends 70 more, which gives 37 + 140 after two. The padding
// of the first run adds no address to the second, and the result is replaced, not appended to, so
// the lines stay the same.
TEST(Scanner, SecondRunGivesTheSameLinesAndPadsAgain) {
    MemoryStream source, result;
    testing::fill(source, "first one@site.org, then two@site.org");
    NullGauge gauge;
    NullPump pump;
    const auto summary1 = ExtractToStream(source, result, 0, gauge, pump);
    const auto lines1 = testing::lines(result);
    const auto summary2 = ExtractToStream(source, result, 0, gauge, pump);
    EXPECT_EQ(summary1, "<2>{0}[]");
    EXPECT_EQ(summary2, summary1);
    EXPECT_EQ(testing::lines(result), lines1);
    EXPECT_EQ(source.size(), 37 + 140);
}

// The number in the summary is the start value plus the addresses found, here 1 + 3 = 4, which is
// the first row after the last address. It is not the count itself. Rows from there on keep what
// they held, as "keep" in row 5 shows, and the repeated address gets a row of its own.
TEST(Scanner, GridRowsFromTheStartValueHoldTheLinesWithCrLf) {
    MemoryStream source, result;
    testing::fill(source, "x one@site.org x two@site.org x one@site.org");
    FakeGrid grid(1, 6);
    grid.setCell(0, 0, "Email");
    grid.setCell(0, 5, "keep");
    NullGauge gauge;
    NullPump pump;
    const auto summary = ExtractToGrid(source, result, grid, 1, gauge, pump);
    EXPECT_EQ(summary, "<4>{0}[]");
    EXPECT_EQ(TextBetween('<', '>', summary), "4");
    EXPECT_EQ(SummaryCount(summary), 4u);
    EXPECT_EQ(grid.cell(0, 0), "Email");
    EXPECT_EQ(grid.cell(0, 1), "one@site.org\r\n");
    EXPECT_EQ(grid.cell(0, 2), "two@site.org\r\n");
    EXPECT_EQ(grid.cell(0, 3), "one@site.org\r\n");
    EXPECT_EQ(grid.cell(0, 4), "");
    EXPECT_EQ(grid.cell(0, 5), "keep");
}

// Row 1 is the last of the two rows, so the second and third address have no cell. The counter
// still goes from 1 to 4 and the result stream has the three lines: a full grid must not end the
// scan.
TEST(Scanner, AddressesPastTheGridsLastRowStillCountAndStayInTheResult) {
    MemoryStream source, result;
    testing::fill(source, "x one@site.org x two@site.org x three@site.org");
    FakeGrid grid(1, 2);  // heading and one row: room for one address only
    NullGauge gauge;
    NullPump pump;
    EXPECT_EQ(ExtractToGrid(source, result, grid, 1, gauge, pump), "<4>{0}[]");
    EXPECT_EQ(grid.cell(0, 1), "one@site.org\r\n");
    EXPECT_EQ(testing::lines(result).size(), 3u);
}

// Each replacement puts 14 characters over 14, so the size stays at 1 MiB. Starting at 1000 in
// steps of 4096 gives 256 addresses. Sixteen or seventeen pumps over 1,048,576 bytes mean about
// one for each 65,536, and the last progress includes the 70 bytes of padding.
TEST(Scanner, PumpsAtBoundedIntervalsAndEndsWithTheFullProgress) {
    std::string big(1 << 20, 'x');
    for (std::size_t i = 1000; i < big.size(); i += 4096) big.replace(i, 14, " ab@site.org. ");
    MemoryStream source, result;
    testing::fill(source, big);
    RecordingGauge gauge;
    ScriptedPump pump;
    ExtractToStream(source, result, 0, gauge, pump);
    EXPECT_GE(pump.count, 16);
    EXPECT_LE(pump.count, 17);
    EXPECT_EQ(gauge.progress, static_cast<std::int64_t>(big.size() + 70));
    EXPECT_EQ(testing::lines(result).size(), 256u);
}

// A pump hands control to outside code, which may change the source. Here the second pump empties
// it in mid-scan, so the scan has to notice the new size after pumping and raise the error, not go
// on reading from the old buffer.
TEST(Scanner, ASourceThatShrinksDuringAPumpRaisesTheReadError) {
    MemoryStream source, result;
    testing::fill(source, std::string(200000, 'x') + " ab@site.org ");
    NullGauge gauge;
    ScriptedPump pump;
    pump.onPump = [&](int count) {
        if (count == 2) source.clear();
    };
    try {
        ExtractToStream(source, result, 0, gauge, pump);
        FAIL() << "no error raised";
    } catch (const StreamError& error) {
        EXPECT_STREQ(error.what(), "Stream read error");
    }
}

// The file has 24,571 bytes, five short of three times 8192, so 70 more bytes go past that mark.
// The data pointer must still be the same, which means the load has to leave room for the padding.
TEST(Scanner, PaddingAfterALoadDoesNotMoveTheBytes) {
    const std::string name = quillmark::testing::PrivateTempDir() + "/padding_source.txt";
    MemoryStream content;
    content.write(std::string(8192 * 3 - 5, 'y'));
    content.saveToFile(name);
    MemoryStream source, result;
    source.loadFromFile(name);
    const auto* before = source.data();
    NullGauge gauge;
    NullPump pump;
    ExtractToStream(source, result, 0, gauge, pump);
    EXPECT_EQ(source.data(), before);
}

// The first 200 rounds go through the lengths 0 to 19, on both sides of the ten-byte limit; later
// ones draw lengths up to twice the reach plus 40, so that windows are cut by either end. The
// fixed seed repeats the same buffers in each run. With the start value 3, line k belongs in grid
// row 3 + k.
TEST(Scanner, AgreesWithTheLiteralWindowRuleOnRandomBuffers) {
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> shortLength(0, 2 * static_cast<int>(kReach) + 40);
    for (int round = 0; round < 4000; ++round) {
        const std::size_t length =
            round < 200 ? static_cast<std::size_t>(round % 20) : static_cast<std::size_t>(shortLength(random));
        const std::string bytes = testing::RandomAddressBytes(random, length);
        MemoryStream source, result;
        testing::fill(source, bytes);
        FakeGrid grid(1, 400);
        RecordingGauge gauge;
        NullPump pump;
        const auto summary = ExtractToGrid(source, result, grid, 3, gauge, pump);
        const auto expected = testing::referenceScan(bytes, 3);
        ASSERT_EQ(testing::lines(result), expected.lines) << "buffer of " << length << " bytes";
        ASSERT_EQ(summary, RunSummaryText(expected.finalCounter));
        ASSERT_EQ(gauge.progress, expected.steps);
        for (std::size_t k = 0; k < expected.lines.size(); ++k)
            ASSERT_EQ(grid.cell(0, static_cast<int>(3 + k)), expected.lines[k]);
    }
}

// At about 65,536 bytes between pumps, 300,000 bytes hold several intervals, so addresses near a
// boundary must be neither lost nor listed twice.
TEST(Scanner, AgreesWithTheLiteralWindowRuleAcrossPumpIntervals) {
    std::mt19937 random(7);
    const std::string bytes = testing::RandomAddressBytes(random, 300000);
    MemoryStream source, result;
    testing::fill(source, bytes);
    NullGauge gauge;
    NullPump pump;
    ExtractToStream(source, result, 0, gauge, pump);
    EXPECT_EQ(testing::lines(result), testing::referenceScan(bytes, 0).lines);
}

// The domain's "." is looked for sixteen bytes at a time where the buffer
// goes on, else byte by byte: every length a domain can have, its one "."
// at every place or none, with text after it and at the buffer's end.
TEST(Scanner, FindsTheDomainsDotAtEveryPlaceItCanStand) {
    for (std::size_t length = 1; length < kReach + 2; ++length) {
        // The last round, with dot equal to length, leaves the domain without a dot. The seven
        // letters of "someone" keep even the shortest candidate at eight characters, so the
        // minimum length doesn't hide a missed dot.
        for (std::size_t dot = 0; dot <= length; ++dot) {
            std::string domain(length, 'd');
            if (dot < length) domain[dot] = '.';
            for (const char* after : {"", " . a dot just past the domain, and text to read well beyond its end"}) {
                const std::string bytes = "to: someone@" + domain + after;
                ASSERT_EQ(scan(bytes), testing::referenceScan(bytes, 0).lines)
                    << "domain of " << length << " bytes, dot at " << dot << ", text after: " << (*after != 0);
            }
        }
    }
}

// The accepted bytes number 65: 26 capitals, 26 small letters, 10 digits and the three signs "-",
// "." and "_". Empty text passes as address text, and dropping the last character of an empty text
// gives an empty text.
TEST(TextRoutines, AddressTextCharAndDrop) {
    EXPECT_TRUE(IsAddressText(""));
    EXPECT_TRUE(IsAddressText("Az09-._"));
    for (const char c : std::string("@%+ \t\r\n\"<>") + '\0' + "\x80\xff")
        EXPECT_FALSE(IsAddressText(std::string(1, c))) << int(static_cast<unsigned char>(c));
    int count = 0;
    for (int b = 0; b < 256; ++b) count += IsAddressText(std::string(1, static_cast<char>(b)));
    EXPECT_EQ(count, 65);
    EXPECT_TRUE(ContainsChar('.', "a.b"));
    EXPECT_FALSE(ContainsChar('.', "ab"));
    EXPECT_EQ(DropLastChar(""), "");
    EXPECT_EQ(DropLastChar("a"), "");
    EXPECT_EQ(DropLastChar("ab."), "ab");
}

}  // namespace
}  // namespace quillmark

namespace quillmark {
namespace {

// The sizes lie around the ten-byte limit and around 8 MiB. One address ends at the file's last
// byte. In the larger files another has its "@" 22 bytes before the 8 MiB mark, so the 70 bytes
// after it reach across. Text, count, result, padded source and position must equal those of
// loading, counting and extracting in turn.
TEST(LoadAndExtract, MatchesLoadCountAndExtractDoneOneAfterAnother) {
    std::mt19937 random(31);
    const std::string name = quillmark::testing::PrivateTempDir() + "/load_and_extract.bin";
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{5}, std::size_t{10}, std::size_t{11}, std::size_t{500},
          std::size_t{(8 << 20) - 3}, std::size_t{(8 << 20) + 100}, std::size_t{(17 << 20) + 1}}) {
        std::string bytes = testing::RandomAddressBytes(random, size);
        if (size >= 10) bytes.replace(size - 9, 9, "@site.org");
        if (size > (8 << 20)) bytes.replace((8 << 20) - 30, 24, " someone@border.example ");
        MemoryStream file;
        file.write(bytes);
        file.saveToFile(name);

        MemoryStream source, result;
        // Content from before must be gone after the load, or the comparison of the two sources
        // below would fail.
        source.write("earlier content");
        RecordingGauge gauge;
        ScriptedPump pump;
        const FileExtraction fused = LoadAndExtractToStream(source, result, name, 2, gauge, pump);

        MemoryStream expectedSource, expectedResult;
        expectedSource.loadFromFile(name);
        const auto ats = CountOccurrences(expectedSource, "@");
        NullGauge noGauge;
        NullPump noPump;
        const std::string summary = ExtractToStream(expectedSource, expectedResult, 2, noGauge, noPump);

        EXPECT_EQ(fused.summary, summary) << size;
        EXPECT_EQ(fused.ats, static_cast<std::uint64_t>(ats)) << size;
        EXPECT_EQ(result.view(), expectedResult.view()) << size;
        EXPECT_EQ(result.position(), 0);
        EXPECT_EQ(source.view(), expectedSource.view()) << size;
        EXPECT_EQ(source.position(), expectedSource.position()) << size;
        EXPECT_EQ(gauge.maxValue, static_cast<std::int64_t>(size));
        EXPECT_EQ(gauge.progress, size <= 10 ? 0 : static_cast<std::int64_t>(size + 70));
        if (size > (8 << 20)) {
            EXPECT_GE(pump.count, 2);
        }
    }
}

// The file has to be opened before the source is emptied; in the other order a bad name would cost
// the caller the content it had.
TEST(LoadAndExtract, AFileThatCantBeOpenedLeavesTheBuffersAlone) {
    MemoryStream source, result;
    source.write("keep me");
    NullGauge gauge;
    NullPump pump;
    EXPECT_THROW(
        LoadAndExtractToStream(source, result, quillmark::testing::PrivateTempDir() + "/no/such/file", 0, gauge, pump),
        StreamError);
    EXPECT_EQ(source.view(), "keep me");
}

}  // namespace
}  // namespace quillmark
