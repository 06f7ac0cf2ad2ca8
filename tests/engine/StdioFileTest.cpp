// C library streams through the platform: 64-bit positions on every system
// (a spooled member past 4 GiB is read where it lies), and a stream of its
// own over a shared descriptor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Files.h"
#include "platform/TempFile.h"

namespace quillmark {
namespace {

TEST(StdioFile, SeeksPastFourGiBAndReadsThere) {
    std::FILE* file = OpenAnonymousTempFile();
    ASSERT_NE(file, nullptr);
    // Sparse: only the tail's block is written.
    constexpr std::int64_t kFar = (std::int64_t{1} << 32) + 4097;
    ASSERT_EQ(SeekStdioFile(file, kFar, SEEK_SET), kFar);
    ASSERT_EQ(std::fwrite("tail@example.org", 1, 16, file), 16u);
    ASSERT_EQ(std::fflush(file), 0);
    EXPECT_EQ(SeekStdioFile(file, 0, SEEK_END), kFar + 16);
    EXPECT_EQ(SeekStdioFile(file, 0, SEEK_SET), 0);
    EXPECT_EQ(SeekStdioFile(file, kFar, SEEK_SET), kFar);
    char read[17] = {};
    ASSERT_EQ(std::fread(read, 1, 16, file), 16u);
    EXPECT_STREQ(read, "tail@example.org");
    std::fclose(file);
}

TEST(StdioFile, ACopyOfADescriptorReadsFromTheStartOnItsOwn) {
    std::FILE* file = OpenAnonymousTempFile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite("first@example.org", 1, 17, file), 17u);
    ASSERT_EQ(std::fflush(file), 0);
    std::FILE* copy = StdioFileOfCopy(DescriptorOfStdioFile(file), "rb");
    ASSERT_NE(copy, nullptr);
    char read[18] = {};
    ASSERT_EQ(std::fread(read, 1, 17, copy), 17u);
    EXPECT_STREQ(read, "first@example.org");
    std::fclose(copy);
    // The original stays open and usable.
    EXPECT_EQ(SeekStdioFile(file, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(file), 'f');
    std::fclose(file);
    EXPECT_EQ(StdioFileOfCopy(-1, "rb"), nullptr);
}

}  // namespace
}  // namespace quillmark
