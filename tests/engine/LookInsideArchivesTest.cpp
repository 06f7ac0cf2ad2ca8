// Looking inside compressed streams and archives: each member a file of its own.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/decode/LookInside.h"
#include "tests/engine/LookInsideFixtures.h"
#include "tests/support/RandomBytes.h"

namespace quillmark {
namespace {

using testing::archiveOf;
using testing::compressed;
using testing::Files;
using testing::Found;
using testing::kLetter;
using testing::kLetterPlaces;
using testing::lookInside;
using testing::placedIn;
using testing::widened;

// The scan of the uncompressed bytes is the yardstick: each compressed form has to give the same
// places, so offsets count in the decompressed bytes, not in the compressed file. The last
// argument differs on purpose, 977 against one more than the input's size, so the results can't
// hang on it.
TEST(LookInside, EveryCompressedStreamGivesWhatItsDecompressedBytesGive) {
    std::mt19937 random(42);
    const std::vector<std::pair<const char*, int>> filters = {
        {"gzip", ARCHIVE_FILTER_GZIP}, {"bzip2", ARCHIVE_FILTER_BZIP2}, {"xz", ARCHIVE_FILTER_XZ},
        {"zstd", ARCHIVE_FILTER_ZSTD}, {"lz4", ARCHIVE_FILTER_LZ4},     {"compress", ARCHIVE_FILTER_COMPRESS},
    };
    std::vector<std::string> sources = {kLetter, widened(kLetter, false)};
    // The generator has a fixed seed, so each run tries the same six inputs, between 11 and
    // 300,010 bytes long.
    for (int i = 0; i < 6; ++i) sources.push_back(testing::RandomAddressBytes(random, 11 + random() % 300000));
    for (const std::string& plain : sources) {
        const Found direct = lookInside(plain, {}, false, plain.size() + 1);
        ASSERT_FALSE(direct.outcome.plain);
        for (const auto& [name, filter] : filters) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(plain.size()) + " bytes");
            const Found found = lookInside(compressed(filter, plain), {}, false, 977);
            EXPECT_EQ(found.places, direct.places);
            EXPECT_EQ(found.outcome.ats, direct.outcome.ats);
            EXPECT_TRUE(found.warnings.empty());
        }
    }
}

TEST(LookInside, EachArchiveMemberIsAFileOfItsOwn) {
    const Files files = {{"docs/letter.txt", kLetter}, {"notes/wide.txt", "\xff\xfe" + widened(kLetter, false)}};
    // Listed in sorted order, to match the sorted result below. Offsets count from the member's
    // own start, its two-byte mark included: at two bytes a character, 10 is 2 + 2 * 4 and 52 is 2
    // + 2 * 25.
    const std::vector<std::string> expected = [] {
        std::vector<std::string> all = placedIn("docs/letter.txt", kLetterPlaces);
        all.push_back("notes/wide.txt|erin@example.com|10");
        all.push_back("notes/wide.txt|frank@example.org|52");
        return all;
    }();
    // An empty filter list adds no outer compression. With tar.gz and tar.xz two layers have to be
    // opened, yet the places name only the member.
    const std::vector<std::tuple<const char*, int, std::vector<int>>> kinds = {
        {"zip", ARCHIVE_FORMAT_ZIP, {}},
        {"tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {}},
        {"tar.gz", ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_GZIP}},
        {"tar.xz", ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_XZ}},
        {"7z", ARCHIVE_FORMAT_7ZIP, {}},
        {"cpio", ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, {}},
        {"iso", ARCHIVE_FORMAT_ISO9660, {}},
    };
    for (const auto& [name, format, filters] : kinds) {
        for (const bool seekable : {false, true}) {
            SCOPED_TRACE(std::string(name) + (seekable ? ", seekable" : ", streamed"));
            const std::string bytes =
                archiveOf(format, filters, files, format == ARCHIVE_FORMAT_ISO9660 ? "rockridge" : nullptr);
            Found found = lookInside(bytes, {}, seekable);
            // Sorted because members needn't come out in the order they were put in.
            std::sort(found.places.begin(), found.places.end());
            // ISO 9660 names are upper-cased without Rock Ridge; it is on here.
            EXPECT_EQ(found.places, expected);
            // The message is evaluated only when the check fails, so front() is never called on an
            // empty list.
            EXPECT_TRUE(found.warnings.empty()) << found.warnings.front();
        }
    }
}

}  // namespace
}  // namespace quillmark
