/*
 * Checks how a folder is listed through a mask, when a vanished entry gets a reason, and how the
 * last used folder is kept in a settings file. The mask cases compare strings only; the tests that
 * need files build them under the private temp folder, each in a subfolder of its own. Folder
 * strings go through WithTrailingSeparator before they are listed, because the results are
 * expected to be that string with the entry's name put straight behind it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "engine/io/FolderListing.h"
#include "engine/settings/LastFolder.h"
#include "tests/support/TempFolder.h"

namespace quillmark {
namespace {

namespace fs = std::filesystem;

struct MaskCase {
    std::string name, mask;
    bool matches;
};

class Masks : public ::testing::TestWithParam<MaskCase> {};

TEST_P(Masks, Table) { EXPECT_EQ(MatchesMask(GetParam().name, GetParam().mask), GetParam().matches); }

// Case is ignored and the whole name has to match, so a.txt.bak fails *.txt and x.html fails
// *.htm. The mask *.* also takes names without a dot, such as README, and a question mark stands
// for one character, as in ab.xml against a?.xml.
INSTANTIATE_TEST_SUITE_P(Table, Masks,
                         ::testing::Values(MaskCase{"a.txt", "*.TXT", true}, MaskCase{"A.TXT", "*.txt", true},
                                           MaskCase{"README", "*.*", true}, MaskCase{".", "*.*", true},
                                           MaskCase{"..", "*.*", true}, MaskCase{"a.txt.bak", "*.txt", false},
                                           MaskCase{"b.ctt", "*.txt", false}, MaskCase{"x.htm", "*.htm", true},
                                           MaskCase{"x.html", "*.htm", false}, MaskCase{"ab.xml", "a?.xml", true},
                                           MaskCase{".", "*.txt", false}));

TEST(FolderListing, ListsEveryMatchingEntryWithTheFolderInFront) {
    const fs::path folder = fs::path(quillmark::testing::PrivateTempDir()) / "listing";
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // the listing starts.
    std::ofstream(folder / "a.txt") << "x";
    std::ofstream(folder / "b.ctt") << "y";
    const std::string prefix = WithTrailingSeparator(folder.string());
    // The result is sorted because the test relies on no order of entries. It holds the two dot
    // entries and the subfolder too, so a caller who wants only files has to filter it, as with
    // IsRegularFile.
    auto all = ListFiles(prefix, "*.*");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{prefix + ".", prefix + "..", prefix + "a.txt", prefix + "b.ctt",
                                             prefix + "sub"}));
    EXPECT_EQ(ListFiles(prefix, "*.TXT"), std::vector<std::string>{prefix + "a.txt"});
    EXPECT_TRUE(ListFiles(prefix + "missing/", "*.*").empty());
    EXPECT_TRUE(IsRegularFile(prefix + "a.txt"));
    EXPECT_FALSE(IsRegularFile(prefix + "sub"));
    EXPECT_FALSE(IsRegularFile(prefix + "gone"));
}

// An entry gone since the listing is named with the system's reason; what
// is still there, or what the runs never read, is skipped without a word.
TEST(FolderListing, OnlyAnEntryGoneSinceTheListingHasAReason) {
    const fs::path folder = fs::path(quillmark::testing::PrivateTempDir()) / "gone";
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "here.txt") << "x";
    const std::string prefix = WithTrailingSeparator(folder.string());
    std::error_code linkError;
    // The error code overload keeps a refused link from throwing; the dangling case is then left
    // out below.
    fs::create_symlink(folder / "nothing.txt", folder / "dangling.txt", linkError);
    const std::string missing = std::generic_category().message(ENOENT);
    struct Case {
        std::string entry;
        std::string reason;
    };
    // Both gone.db and gone. are absent too, but their names are never scanned, so they get no
    // reason.
    std::vector<Case> cases{{"here.txt", ""},      {"sub", ""},       {".", ""},       {"..", ""},
                            {"gone.txt", missing}, {"gone", missing}, {"gone.db", ""}, {"gone.", ""}};
    // A system that makes no links here has no link to nothing to skip.
    if (!linkError) cases.push_back({"dangling.txt", ""});
    for (const auto& [entry, reason] : cases) EXPECT_EQ(GoneReason(prefix + entry), reason) << entry;
}

// `path` with the system's separator in place of each "/".
std::string Native(std::string path) {
    std::replace(path.begin(), path.end(), '/', kPathSeparator);
    return path;
}

TEST(LastFolder, SettingsFileNameAndRoundTrip) {
    EXPECT_EQ(WithTrailingSeparator(Native("/home/u/.config")), Native("/home/u/.config/"));
    EXPECT_EQ(WithTrailingSeparator(Native("/home/u/.config/")), Native("/home/u/.config/"));
    EXPECT_EQ(LastDirFileNameFor(Native("/home/u/.config/")),
              Native("/home/u/.config/Norvale/Quillmark/config/last_dir.txt"));
    const std::string name =
        (fs::path(quillmark::testing::PrivateTempDir()) / "cfg" / "Norvale" / "Quillmark" / "config" / "last_dir.txt")
            .string();
    // With the whole tree gone, the first read has to give no value, and the write has to create
    // the missing folders itself.
    fs::remove_all(fs::path(quillmark::testing::PrivateTempDir()) / "cfg");
    EXPECT_FALSE(ReadLastDir(name).has_value());
    WriteLastDir(name, "/data/mail/");
    std::ifstream in(name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "/data/mail/\r\n");
    EXPECT_EQ(ReadLastDir(name), std::optional<std::string>("/data/mail/"));
}

TEST(LastFolder, OnlyTheFirstLineIsRead) {
    const fs::path folder = fs::path(quillmark::testing::PrivateTempDir()) / "cfg_first_line";
    fs::create_directories(folder);
    // The line is 10,002 characters long and has to come back whole, not cut at some buffer's
    // length.
    const std::string longFolder = "/" + std::string(10000, 'd') + "/";
    const struct {
        std::string bytes;
        std::uintmax_t size;  // the file is extended to this many bytes with zeros
        std::string folder;
    } cases[] = {
        {"/data/mail/\r\n", 4ull << 30, "/data/mail/"},  // a huge tail is never read
        {longFolder + "\nmore", 0, longFolder},
        {"/no/line/end/", 0, "/no/line/end/"},
        {"\r\n/second/\r\n", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string name = (folder / "last_dir.txt").string();
        { std::ofstream(name, std::ios::binary) << c.bytes; }
        // This runs after the stream above has closed, so the size set here is final. The first
        // case grows to 4 GiB; the next one opens the same name afresh, which truncates it.
        if (c.size != 0) fs::resize_file(name, c.size);
        // An empty first line gives an empty string, not the missing value that an absent file
        // gives.
        EXPECT_EQ(ReadLastDir(name), std::optional<std::string>(c.folder));
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quillmark
