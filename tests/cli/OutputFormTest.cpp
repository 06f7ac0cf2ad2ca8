#include <gtest/gtest.h>

#include <string>

#include "cli/OutputForm.h"

namespace quillmark::cli {
namespace {

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsBytesThatAreNotUtf8Recoverable) {
    const struct {
        std::string bytes;
        std::string json;
    } cases[] = {
        {"plain/name.txt", "\"plain/name.txt\""},
        {"quote\" and \\ back", "\"quote\\\" and \\\\ back\""},
        {std::string("tab\tnul\0end", 11), "\"tab\\u0009nul\\u0000end\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA7", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA7\""},
        {"latin1 caf\xE9", "\"latin1 caf\\udce9\""},
        {"cut \xE2\x82", "\"cut \\udce2\\udc82\""},
        {"overlong \xC0\xAF", "\"overlong \\udcc0\\udcaf\""},
        {"surrogate \xED\xA0\x80", "\"surrogate \\udced\\udca0\\udc80\""},
        {"beyond \xF4\x90\x80\x80", "\"beyond \\udcf4\\udc90\\udc80\\udc80\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.bytes), c.json) << c.bytes;
}

TEST(OutputForm, NamesShowForSeveralFilesOrRecursionUnlessGatheredOrTurnedOff) {
    Options options;
    EXPECT_FALSE(OutputFormFor(options, 1).withFileName);
    EXPECT_TRUE(OutputFormFor(options, 2).withFileName);
    options.recursive = true;
    EXPECT_TRUE(OutputFormFor(options, 1).withFileName);
    options.withFileName = false;
    EXPECT_FALSE(OutputFormFor(options, 5).withFileName);
    options.withFileName = true;
    options.mode = OutputMode::Unique;
    EXPECT_FALSE(OutputFormFor(options, 5).withFileName);
    EXPECT_EQ(OutputFormFor(options, 5).format, Format::Addresses);
}

}  // namespace
}  // namespace quillmark::cli
