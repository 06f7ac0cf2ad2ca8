// Looking inside pages: addresses spelled with references and escapes.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/decode/LookInside.h"
#include "tests/engine/LookInsideFixtures.h"

namespace quillmark {
namespace {

using testing::Found;
using testing::lookInside;

// Addresses spelled with character references or percent escapes are found
// at their first byte in the page, in pieces of any size; an "@" the plain
// reading keeps an address around is the plain scan's alone.
TEST(LookInside, ReferencesAndEscapesThatSpellAnAddressAreDecoded) {
    const struct {
        std::string page;
        std::vector<std::string> places;
    } cases[] = {
        {"<p>alice&#64;example.com</p>", {"|alice@example.com|3"}},
        {"bob&#x40;example.org; bea&#064;example.org, ben&#X40;example.org, bo&#64example.org",
         {"|bob@example.org|0", "|bea@example.org|22", "|ben@example.org|44", "|bo@example.org|66"}},
        {"&#34;carol&commat;example&period;net&#34;", {"|carol@example.net|5"}},
        {"<a href=\"mailto:dave%40example.com\">frank%40sub%2Eexample.org</a>",
         {"|dave@example.com|16", "|frank@sub.example.org|36"}},
        {"plain gina@example.com &#160; and hal@example&#46;com", {"|gina@example.com|6", "|hal@example.com|34"}},
        {"an escaped reference amp&amp;#64;not.an.address stays text &#38;", {}},
        {"<html>" + std::string(70000, ' ') + "jo&#64;example.com and kim@example.com " + std::string(70000, 'x') +
             " lu%40example.com",
         {"|jo@example.com|70006", "|kim@example.com|70029", "|lu@example.com|140046"}},
        {"a reference to no character &#; or &#xZ; then ida&#64;example.com", {"|ida@example.com|46"}},
        // Script and JSON string escapes.
        {R"({"to": "jan\u0040example.com", "cc": "kai\x40example.org"})",
         {"|jan@example.com|8", "|kai@example.org|38"}},
        {R"(var m = "lea" + "\u0040" + "x"; n = "max\u0040ex\u002Eorg"; o = "\u00e9\u0040x.com \x4")",
         {"|max@ex.org|37"}},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1} << 16, std::size_t{3}}) {
            SCOPED_TRACE(c.page + " in pieces of " + std::to_string(piece));
            const Found found = lookInside(c.page, {}, false, piece);
            // In source order, as the plain scan gives its own.
            std::vector<std::uint64_t> offsets;
            for (const std::string& place : found.places)
                offsets.push_back(std::stoull(place.substr(place.rfind('|') + 1)));
            EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
            std::vector<std::string> places = found.places;
            std::sort(places.begin(), places.end());
            std::vector<std::string> wanted = c.places;
            std::sort(wanted.begin(), wanted.end());
            EXPECT_EQ(places, wanted);
            EXPECT_TRUE(found.warnings.empty());
        }
    }
}

// The pass over references keeps what it has decoded from piece to piece:
// pages of references, escapes and runs of "@" give the same addresses at
// the same offsets however they are handed over.
TEST(LookInside, ReferencesGiveTheSameAddressesInPiecesOfAnySize) {
    static constexpr std::string_view kTokens[] = {"&#64;", "@",       "ann",  ".",   "&",  "%40",      "example.com",
                                                   " ",     "&#x2E;",  "b",    "&#6", "4;", "&commat;", "%2",
                                                   "<p>",   "\\u0040", "\\x4", "0",   "\\"};
    std::mt19937 random(20261216);
    std::size_t found = 0;
    for (int round = 0; round < 200; ++round) {
        std::string page = "<html>";
        const std::size_t tokens = 1 + random() % 3000;
        for (std::size_t i = 0; i < tokens; ++i) page += kTokens[random() % std::size(kTokens)];
        SCOPED_TRACE(page);
        const Found whole = lookInside(page, {}, false, 1 << 16);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{97}}) {
            const Found pieces = lookInside(page, {}, false, piece);
            ASSERT_EQ(pieces.places, whole.places) << "pieces of " << piece;
        }
        found += whole.places.size();
    }
    EXPECT_GT(found, 200U);  // the pages do spell addresses
}

}  // namespace
}  // namespace quillmark
