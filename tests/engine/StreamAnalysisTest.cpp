/*
 * Runs the counting, study and text-cutting functions over small worked inputs. CountOccurrences
 * and StudyStream get the same MemoryStream one after the other and must agree on the count,
 * though the first leaves the position at 0 and the second at the end. CountByte and ForEachByte
 * are held against plain loops over pseudo-random bytes. Further tests fix how much of a used
 * record StudyStream clears and how many offsets it keeps. TextBetween has a table of its own.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/Stream_Analuseur.h"
#include "engine/scan/ByteCount.h"
#include "engine/scan/ByteSearch.h"
#include "tests/support/Fakes.h"

namespace quillmark {
namespace {

using namespace std::string_literals;

// One row: the offsets are zero-based, ascending, and as many as the count, since the study lists
// one offset per match.
struct CountCase {
    std::string bytes;
    std::string pattern;
    std::int32_t count;
    std::vector<std::int32_t> offsets;
};

class CountCases : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountCases, CountAndStudyAgree) {
    const CountCase& c = GetParam();
    MemoryStream stream;
    testing::fill(stream, c.bytes);
    EXPECT_EQ(CountOccurrences(stream, c.pattern), c.count);
    EXPECT_EQ(stream.position(), 0);

    Result_of_studies_of_stream study;
    StudyStream(stream, c.pattern, study);
    // Element 0 holds the count, so match k sits at k + 1: for "a@b@@" the record starts 3, 1, 3,
    // 4 and the text is "<1><3><4>".
    EXPECT_EQ(study.Positions[0], c.count);
    std::string text;
    for (std::size_t k = 0; k < c.offsets.size(); ++k) {
        EXPECT_EQ(study.Positions[k + 1], c.offsets[k]);
        text += "<" + std::to_string(c.offsets[k]) + ">";
    }
    EXPECT_EQ(study.PositionText, text);
    EXPECT_EQ(stream.position(), stream.size());
    EXPECT_EQ(stream.view(), c.bytes) << "the bytes must stay intact";
}

// Matches may overlap: "aa" is found in "aaaa" at 0, 1 and 2. The s suffix keeps the zero byte
// inside the string; without it the text would end at "ab". Case counts, so "A" is not found in
// "a".
INSTANTIATE_TEST_SUITE_P(Table, CountCases,
                         ::testing::Values(CountCase{"a@b@@", "@", 3, {1, 3, 4}}, CountCase{"@", "@", 1, {0}},
                                           CountCase{"aaaa", "aa", 3, {0, 1, 2}}, CountCase{"xaa", "aaa", 0, {}},
                                           CountCase{"aa", "aaa", 0, {}}, CountCase{"a", "A", 0, {}},
                                           CountCase{"no at here", "@", 0, {}}, CountCase{"ab\0@ab"s, "b\0@"s, 1, {1}},
                                           CountCase{"x.y@.z", "@.", 1, {3}}));

// The untouched position is the sign of an early return, because a count that really runs leaves
// the stream at 0.
TEST(CountOccurrences, EmptyStreamOrPatternReturnsAtOnce) {
    MemoryStream stream;
    stream.setPosition(5);
    EXPECT_EQ(CountOccurrences(stream, "@"), 0);
    EXPECT_EQ(stream.position(), 5);
    testing::fill(stream, "a@b");
    stream.setPosition(2);
    EXPECT_EQ(CountOccurrences(stream, ""), 0);
    EXPECT_EQ(stream.position(), 2);
}

// Lengths lie at and around one block of 16 bytes and 255 such blocks (4080 bytes), with 0 and a
// much longer run as the ends. The fixed seed gives the same bytes on each run, so a failure can
// be repeated.
TEST(ByteSearch, CountAndPositionsMatchAPlainLoopAtEveryLengthAndAlignment) {
    std::mt19937 random(99);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 255u * 16u, 255u * 16u + 7u, 100000u}) {
        // The spare bytes leave room to start at shift 0, 1 or 2 and still read the full length
        // inside the string.
        std::string bytes(length + 3, '\0');
        // About 40 in 256 bytes are forced to '@', so matches are frequent but irregular.
        for (auto& b : bytes) b = byte(random) < 40 ? '@' : static_cast<char>(byte(random));
        for (std::size_t shift = 0; shift < 3; ++shift) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + shift;
            std::uint64_t expected = 0;
            for (std::size_t i = 0; i < length; ++i) expected += data[i] == '@';
            EXPECT_EQ(CountByte(data, length, '@'), expected) << length << "+" << shift;
            std::vector<std::size_t> positions, expectedPositions;
            ForEachByte(data, length, '@', [&](std::size_t at) { positions.push_back(at); });
            for (std::size_t i = 0; i < length; ++i)
                if (data[i] == '@') expectedPositions.push_back(i);
            EXPECT_EQ(positions, expectedPositions) << length << "+" << shift;
        }
    }
}

TEST(StudyStream, EmptyStreamClearsTheRecord) {
    MemoryStream stream;
    Result_of_studies_of_stream study;
    // Old content that is not zero tells cleared elements from those left alone.
    study.Positions.fill(9);
    study.PositionText = "old";
    StudyStream(stream, "@", study);
    EXPECT_EQ(study.Positions[0], 0);
    for (int k = 1; k <= 400; ++k) EXPECT_EQ(study.Positions[k], 0);
    EXPECT_EQ(study.Positions[401], 9);
    EXPECT_EQ(study.PositionText, "");
}

// Offset k goes to element k + 1, so the last one kept, 1499, is in element 1500. The count and
// the text have no such limit: they go on to 2000 and "<1999>".
TEST(StudyStream, KeepsTheFirst1500OffsetsAndCountsAll) {
    MemoryStream stream;
    testing::fill(stream, std::string(2000, '@'));
    Result_of_studies_of_stream study;
    StudyStream(stream, "@", study);
    EXPECT_EQ(study.Positions[0], 2000);
    EXPECT_EQ(study.Positions[1], 0);
    EXPECT_EQ(study.Positions[1500], 1499);
    EXPECT_EQ(study.PositionText.substr(0, 6), "<0><1>");
    EXPECT_EQ(study.PositionText.substr(study.PositionText.size() - 6), "<1999>");
}

// The matches at 0, 2 and 4 fill elements 1 to 3. Elements 4 to 400 become zero, and from 401 on
// the earlier 7 stays, so a reader of the record must go by the count in element 0.
TEST(StudyStream, ClearsOnlyTheFirst400Elements) {
    MemoryStream stream;
    testing::fill(stream, "@x@x@");
    Result_of_studies_of_stream study;
    study.Positions.fill(7);
    StudyStream(stream, "@", study);
    EXPECT_EQ(study.Positions[0], 3);
    EXPECT_EQ(study.Positions[3], 4);
    EXPECT_EQ(study.Positions[4], 0);
    EXPECT_EQ(study.Positions[400], 0);
    EXPECT_EQ(study.Positions[401], 7);
    EXPECT_EQ(study.Positions[1500], 7);
}

struct BetweenCase {
    char open, close;
    std::string text, expected;
};

class TextBetweenCases : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(TextBetweenCases, Table) {
    const BetweenCase& c = GetParam();
    EXPECT_EQ(TextBetween(c.open, c.close, c.text), c.expected) << c.text;
}

// A closing mark before the first opening one is passed over (">x<5>" gives "5"), a second opening
// mark is dropped ("<1<2>" gives "12"), and without a closing mark the text runs to the end. When
// both marks are the same character, the result is empty.
INSTANTIATE_TEST_SUITE_P(Table, TextBetweenCases,
                         ::testing::Values(BetweenCase{'<', '>', "<3>{0}[]", "3"},
                                           BetweenCase{'<', '>', "<0>{0}[]", "0"},
                                           BetweenCase{'<', '>', "<4294967295>{0}[]", "4294967295"},
                                           BetweenCase{'<', '>', "", ""}, BetweenCase{'<', '>', "abc", ""},
                                           BetweenCase{'<', '>', "abc<", ""}, BetweenCase{'<', '>', "<", ""},
                                           BetweenCase{'<', '>', "a<>b", ""}, BetweenCase{'<', '>', ">x<5>", "5"},
                                           BetweenCase{'<', '>', "<1<2>", "12"}, BetweenCase{'<', '>', "<12", "12"},
                                           BetweenCase{'|', '|', "a|bc|d", ""}));

}  // namespace
}  // namespace quillmark
