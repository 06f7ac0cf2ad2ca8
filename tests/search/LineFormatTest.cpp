#include <gtest/gtest.h>

#include <string>

#include "engine/search/LineFormat.h"
#include "engine/search/OrderedOutput.h"

namespace quillmark::search {
namespace {

// Output of megabytes comes in several blocks, each whole line in one of
// them, with nothing lost or repeated where one block ends and the next begins.
TEST(LineFormat, OutputOfSeveralBlocksKeepsEveryLineInOrder) {
    OutputForm form;
    form.withFileName = form.withOffset = true;
    const std::string name = "mail.txt";
    OrderedOutput output(1, 1, 1 << 30);
    const std::size_t item = *output.claim();
    ItemSummary summary;
    std::string expected;
    {
        LineFormat lines(form, nullptr, name, item, output, summary);
        for (std::uint64_t i = 0; i < 150'000; ++i) {
            const std::string address = "user" + std::to_string(i) + "@example.org";
            // A sink may read a piece past the text, as the scanner's buffers allow.
            const std::string padded = address + std::string(kCopyPiece, '\0');
            lines.address({}, std::string_view(padded).substr(0, address.size()), i * 40);
            expected += name + ":" + std::to_string(i * 40) + ":" + address + "\n";
        }
        lines.flush();
    }
    output.finish(item, std::move(summary));
    std::string taken;
    std::size_t blocks = 0;
    OutputBlock block;
    while (output.next(item, block)) {
        EXPECT_EQ(block.view().back(), '\n');
        taken.append(block.view());
        ++blocks;
    }
    EXPECT_EQ(output.release(item).addresses, 150'000u);
    EXPECT_GT(blocks, 3u);
    EXPECT_EQ(taken, expected);
}

TEST(OutputBlock, AMovedBlockLeavesAnEmptyOneThatGrowsAgain) {
    OutputBlock first("abc");
    OutputBlock second = std::move(first);
    EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): the state after a move is the point
    EXPECT_EQ(first.capacity(), 0u);
    first.append("de");
    EXPECT_EQ(first.view(), "de");
    EXPECT_EQ(second.view(), "abc");
}

}  // namespace
}  // namespace quillmark::search
