/*
 * Compares JsonString's output with the expected JSON text, byte for byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/search/OutputForm.h"

namespace quillmark::search {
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

}  // namespace
}  // namespace quillmark::search
