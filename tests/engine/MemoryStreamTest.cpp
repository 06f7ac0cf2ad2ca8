/*
 * Pins down how MemoryStream treats its bytes, its single read and write position, and the files
 * it loads and saves. The first tests stay in memory: they write, move the position and compare
 * the whole view, including after growth, swaps and self-appends. The file tests use a fixture
 * that gives each one an empty folder of its own and removes it afterwards. Failures are compared
 * by their exact text through messageOf, so changing an error message breaks tests here.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/io/MemoryStream.h"
#include "platform/Files.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempFolder.h"

namespace quillmark {
namespace {

namespace fs = std::filesystem;

class MemoryStreamFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(quillmark::testing::PrivateTempDir()) /
                  ("ms_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was killed never reached TearDown, so its files are cleared first; removing a
        // folder that does not exist is no error.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    static std::string readAll(const std::string& name) {
        // Binary mode and the unformatted iterator keep line ends and blanks as they are. A file
        // that cannot be opened reads as an empty string.
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path folder_;
};

// Only StreamError is caught; another exception escapes and fails the test. The fixed text
// returned when nothing is thrown matches no expected message, so a missing error fails the
// comparison too.
template <class F>
std::string messageOf(F&& action) {
    try {
        action();
    } catch (const StreamError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(MemoryStream, WritesExtendAndReadsStopAtTheEnd) {
    MemoryStream stream;
    stream.write("hello");
    EXPECT_EQ(stream.size(), 5);
    EXPECT_EQ(stream.position(), 5);
    // Writing inside the stream overwrites in place: two bytes at position 1 leave the size at 5.
    stream.setPosition(1);
    stream.write("EL");
    EXPECT_EQ(stream.view(), "hELlo");
    char buffer[8] = {};
    stream.setPosition(3);
    EXPECT_EQ(stream.read(buffer, 8), 2u);
    EXPECT_EQ(std::string(buffer, 2), "lo");
    EXPECT_EQ(stream.read(buffer, 8), 0u);
    EXPECT_EQ(messageOf([&] { stream.readExact(buffer, 1); }), "Stream read error");
    // Position 7 lies two bytes past the end. The write fills bytes 5 and 6 with zeros and makes
    // the size 8; the expected string needs its explicit length because of those zeros.
    stream.setPosition(7);
    stream.write("!");
    EXPECT_EQ(stream.view(), std::string("hELlo\0\0!", 8));
    stream.clear();
    EXPECT_EQ(stream.size(), 0);
    EXPECT_EQ(stream.position(), 0);
}

// Appending goes to the end whatever the position: batch stands at 0, where a plain write would
// overwrite its first line.
TEST(MemoryStream, AppendFromCopiesTheWholeOtherStream) {
    MemoryStream batch, result;
    batch.write("a\r\n");
    batch.setPosition(0);
    result.write("b\r\nc\r\n");
    result.setPosition(0);
    batch.appendFrom(result);
    EXPECT_EQ(batch.view(), "a\r\nb\r\nc\r\n");
    // Here source and destination are one buffer, which may move as it grows, so the bytes must be
    // read from where they lie after the growth.
    batch.appendFrom(batch);
    EXPECT_EQ(batch.view(), "a\r\nb\r\nc\r\na\r\nb\r\nc\r\n");
}

TEST(MemoryStream, LargeStreamsGrowSwapAndAppendKeepingEveryByte) {
    // Small and large buffers are kept apart; growth, swaps and appends cross between them.
    std::string expected;
    MemoryStream stream;
    // Pieces run 1, 10, 37, 118 and so on, cut to below 5 MiB by the remainder, so both tiny and
    // large writes occur on the way to 40 MiB. Each letter depends on its offset in the whole
    // stream, which exposes most shifted or lost bytes.
    for (std::size_t piece = 1; expected.size() < (40u << 20); piece = piece * 3 + 7) {
        std::string bytes(piece % (5u << 20), '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (expected.size() + i) % 26);
        stream.write(bytes);
        expected += bytes;
        ASSERT_EQ(stream.view(), expected);
    }
    MemoryStream small;
    small.write("small");
    small.swap(stream);
    EXPECT_EQ(small.view(), expected);
    EXPECT_EQ(stream.view(), "small");
    stream.appendFrom(small);
    small.appendFrom(small);
    EXPECT_EQ(stream.view(), "small" + expected);
    EXPECT_EQ(small.view(), expected + expected);
    small.clear();
    small.write("again");
    EXPECT_EQ(small.view(), "again");
}

TEST(MemoryStream, GrowthFailureRaisesTheOutOfMemoryError) {
    MemoryStream stream;
    // The request is so near the top of size_t that rounding it up could wrap to a small number
    // and appear to succeed.
    EXPECT_EQ(messageOf([&] { stream.reserve(static_cast<std::size_t>(-1) - 16); }),
              "Out of memory while expanding memory stream");
}

TEST_F(MemoryStreamFiles, LoadAndSaveRoundTripEveryByte) {
    std::string bytes;
    // Multiplying by 7 runs through all 256 byte values, among them zero, CR and LF, so text
    // translation or stopping at a zero would show.
    for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 7));
    MemoryStream stream;
    stream.write(bytes);
    // Saving writes the whole stream, not just what follows the position.
    stream.setPosition(3);
    stream.saveToFile(path("a.bin"));
    EXPECT_EQ(readAll(path("a.bin")), bytes);
    MemoryStream loaded;
    loaded.write("old content");
    loaded.loadFromFile(path("a.bin"));
    EXPECT_EQ(loaded.view(), bytes);
    EXPECT_EQ(loaded.position(), 0);
}

TEST_F(MemoryStreamFiles, LoadFailuresNameTheFile) {
    MemoryStream stream;
    stream.write("keep");
    const std::string missing = path("missing.txt");
    EXPECT_EQ(messageOf([&] { stream.loadFromFile(missing); }), "Cannot open file " + missing);
    EXPECT_EQ(messageOf([&] { stream.loadFromFile(folder_.string()); }), "Cannot open file " + folder_.string());
}

// Opening a pipe that has no writer normally waits for one, so a regression here may hang the test
// instead of failing it.
TEST_F(MemoryStreamFiles, AFifoIsRefusedInsteadOfBlocking) {
    if (!kFifosAmongFiles) GTEST_SKIP() << "this system keeps no FIFOs among files";
    const std::string fifo = path("pipe");
    ASSERT_EQ(MakeFifo(fifo), 0);
    MemoryStream stream;
    EXPECT_EQ(messageOf([&] { stream.loadFromFile(fifo); }), "Cannot open file " + fifo);
}

TEST_F(MemoryStreamFiles, SaveIntoAMissingFolderRaisesCannotCreate) {
    MemoryStream stream;
    const std::string name = path("no/such/dir/out.csv");
    EXPECT_EQ(messageOf([&] { stream.saveToFile(name); }), "Cannot create file " + name);
}

}  // namespace
}  // namespace quillmark
