// Looking inside DjVu documents: each page's text layer, as DjVuLibre reads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/DecoderWorkers.h"
#include "tests/engine/LookInsideFixtures.h"
#include "tests/support/Collect.h"
#include "tests/support/ReferenceScanner.h"
#include "tests/support/TempFolder.h"

namespace quillmark {
namespace {

using testing::Found;
using testing::lookInside;

std::string bytesOf(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// A one-page bitonal document (64 x 32) whose compressed text layer (TXTz)
// reads "write ocr.reader@example.org": written by cjb2, its text set by
// `djvused -e 'select 1; set-txt FILE' -s`.
const std::string kCompressedText = bytesOf(
    {0x41, 0x54, 0x26, 0x54, 0x46, 0x4f, 0x52, 0x4d, 0x00, 0x00, 0x00, 0x79, 0x44, 0x4a, 0x56, 0x55, 0x49, 0x4e, 0x46,
     0x4f, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x40, 0x00, 0x20, 0x18, 0x00, 0x2c, 0x01, 0x16, 0x01, 0x53, 0x6a, 0x62, 0x7a,
     0x00, 0x00, 0x00, 0x10, 0x81, 0xfa, 0xdf, 0x5c, 0x8f, 0xc9, 0x67, 0x72, 0xaf, 0x66, 0x90, 0x93, 0xb9, 0x17, 0xf9,
     0xbf, 0x54, 0x58, 0x54, 0x7a, 0x00, 0x00, 0x00, 0x43, 0xff, 0xff, 0x98, 0x89, 0x04, 0x91, 0xdc, 0x5f, 0x5a, 0x5d,
     0x68, 0x85, 0x09, 0x79, 0x79, 0xff, 0x55, 0x85, 0x33, 0x54, 0x31, 0xa4, 0xfd, 0x16, 0x79, 0xd7, 0x7b, 0xa8, 0xf5,
     0x30, 0x54, 0xef, 0x1d, 0x73, 0xa1, 0x86, 0x4c, 0x14, 0x83, 0x4c, 0x67, 0x9f, 0xb8, 0x28, 0x0b, 0x35, 0xb7, 0xb7,
     0x90, 0xe7, 0xe8, 0x4f, 0x34, 0x39, 0x17, 0x14, 0xec, 0xb3, 0xf7, 0x93, 0x51, 0x2a, 0xfc, 0xfd, 0x70, 0x98, 0xc5});

std::string be(std::uint32_t value, int bytes) {
    std::string out;
    for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<char>(value >> (8 * k)));
    return out;
}

std::string chunk(const std::string& id, const std::string& data) {
    // Chunks start at even offsets: an odd one is padded.
    return id + be(static_cast<std::uint32_t>(data.size()), 4) + data + std::string(data.size() % 2, '\0');
}

// An uncompressed text layer (TXTa): the text, then one zone, the page's, over all of it.
std::string textLayer(const std::string& text) {
    const auto at = [](int value) { return be(static_cast<std::uint32_t>(0x8000 + value), 2); };
    return be(static_cast<std::uint32_t>(text.size()), 3) + text + "\x01" + "\x01" + at(0) + at(0) + at(64) + at(32) +
           at(0) + be(static_cast<std::uint32_t>(text.size()), 3) + be(0, 3);
}

// A page of the same image with `chunks` after it.
std::string page(const std::string& chunks) {
    const std::string info = bytesOf({0x00, 0x40, 0x00, 0x20, 0x18, 0x00, 0x2c, 0x01, 0x16, 0x01});
    const std::string image =
        bytesOf({0x81, 0xfa, 0xdf, 0x5c, 0x8f, 0xc9, 0x67, 0x72, 0xaf, 0x66, 0x90, 0x93, 0xb9, 0x17, 0xf9, 0xbf});
    std::string form = "DJVU" + chunk("INFO", info) + chunk("Sjbz", image) + chunks;
    return "AT&T" + chunk("FORM", form);
}

#if QUILLMARK_DJVU_READ
std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(LookInside, ADjVuPagesTextIsFoundAsThePagesOnce) {
    const std::string uncompressed = page(chunk("TXTa", textLayer("mail tom@example.com or uma@example.org")));
    const std::string linked = page(chunk("ANTa", "(maparea \"mailto:map@example.net\" \"\" (rect 0 0 9 9))") +
                                    chunk("TXTa", textLayer("write map@example.net")));
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> places;  // sorted
    } cases[] = {
        {"a compressed text layer", kCompressedText, {"page-1|ocr.reader@example.org|6"}},
        // The text chunk's own bytes show it already: the page does not give it again.
        {"an uncompressed text layer",
         uncompressed,
         {"|tom@example.com|" + std::to_string(uncompressed.find("tom@")),
          "|uma@example.org|" + std::to_string(uncompressed.find("uma@"))}},
        // A link is no text the page shows: both are given.
        {"a link and the same address on the page", linked,
         sorted({"|map@example.net|" + std::to_string(linked.find("map@")),
                 "|map@example.net|" + std::to_string(linked.rfind("map@"))})},
        {"no text layer", page(""), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Found found = lookInside(c.file);
        EXPECT_EQ(sorted(found.places), c.places);
        EXPECT_TRUE(found.warnings.empty()) << found.warnings[0];
    }
}

TEST(LookInside, ADjVuDocumentInsideAnArchiveIsReadToo) {
    const std::string zip =
        testing::archiveOf(ARCHIVE_FORMAT_ZIP, {}, {{"scan.djvu", kCompressedText}}, "zip:compression=deflate");
    const Found found = lookInside(zip);
    EXPECT_EQ(found.places, (std::vector<std::string>{"scan.djvu!page-1|ocr.reader@example.org|6"}));
}

// Documents cut at every length, with flipped bytes or chunk sizes past
// their end, read as far as they go: none hangs or crashes, and every
// address the plain scan finds is found.
TEST(LookInside, AHostileDjVuDocumentIsReadAsFarAsItGoes) {
    const std::string uncompressed = page(chunk("TXTa", textLayer("mail tom@example.com")));
    std::vector<std::string> files;
    for (const std::string& whole : {kCompressedText, uncompressed}) {
        for (std::size_t length = 16; length < whole.size(); ++length) files.push_back(whole.substr(0, length));
        for (std::size_t at = 16; at < whole.size(); at += 3) {
            std::string flipped = whole;
            flipped[at] = static_cast<char>(flipped[at] ^ 0x5a);
            files.push_back(flipped);
        }
    }
    std::string huge = uncompressed;
    huge.replace(8, 4, "\xff\xff\xff\xff");
    files.push_back(huge);
    files.push_back(
        "AT&TFORM\xff\xff\xff\xf0"
        "DJVM" +
        chunk("DIRM", std::string(64, '\x81')) + " vic@example.com");
    files.push_back(
        "AT&TFORM\0\0\0\x04"
        "DJVU then text wes@example.com" +
        std::string(40, ' '));
    for (const std::string& file : files) {
        const Found found = lookInside(file);
        for (std::string line : testing::referenceScan(file, 0).lines) {
            line.resize(line.size() - 2);
            EXPECT_NE(std::find(found.addresses.begin(), found.addresses.end(), line), found.addresses.end()) << line;
        }
    }
}

// A worker reads DjVuLibre's message files before it is confined, on a
// thread of their own while the module loads: a page's text is found, and
// damage is told in DjVuLibre's words.
TEST(DecoderWorkers, ADjVuPageIsReadAndItsDamageToldInDjVuLibresWords) {
    // Workers take their environment, whose language chooses DjVuLibre's messages.
    struct EnglishMessages {
        const char* was = std::getenv("LANGUAGE");
        std::string kept = was != nullptr ? was : "";
        EnglishMessages() { ::setenv("LANGUAGE", "en", 1); }
        ~EnglishMessages() { was != nullptr ? ::setenv("LANGUAGE", kept.c_str(), 1) : ::unsetenv("LANGUAGE"); }
    } english;
    testing::TempFolder folder;
    DecoderWorkers workers({QUILLMARK_DECODER_WORKER, QUILLMARK_DECODE_MODULE});
    const auto throughWorker = [&](const std::string& name, const std::string& bytes) {
        testing::Collected collected;
        testing::CollectingSink sink(collected);
        std::uint64_t ats = 0;
        const std::optional<InputFile> input = InputFile::open(folder.write(name, bytes), false);
        if (!input) {
            ADD_FAILURE() << name << " does not open";
            return collected;
        }
        EXPECT_FALSE(WorkerDecoder(workers, {}).lookInside(*input, name, sink, ats));
        return collected;
    };
    const testing::Collected whole = throughWorker("page.djvu", kCompressedText);
    EXPECT_EQ(whole.addresses, std::vector<std::string>{"ocr.reader@example.org"});
    EXPECT_TRUE(whole.warnings.empty());
    const testing::Collected cut = throughWorker("cut.djvu", kCompressedText.substr(0, 70) + " zed@example.com");
    EXPECT_EQ(cut.addresses, std::vector<std::string>{"zed@example.com"});
    // Some languages' files write "Unexpected End Of file"; without the files it reads "\x03EOF".
    ASSERT_EQ(cut.warnings.size(), 1U);
    std::string reason = cut.warnings[0];
    std::transform(reason.begin(), reason.end(), reason.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(reason, ": damaged djvu document: unexpected end of file");
}
#else
TEST(LookInside, ADjVuDocumentIsScannedAsItIsByABuildWithoutDjVuLibre) {
    const std::string file = page(chunk("TXTa", textLayer("mail tom@example.com")));
    const Found found = lookInside(file);
    EXPECT_EQ(found.addresses, (std::vector<std::string>{"tom@example.com"}));
    ASSERT_EQ(found.warnings.size(), 1U);
    EXPECT_EQ(found.warnings[0], ": DjVu page text is not read by this build: scanned as it is");
    EXPECT_EQ(found.damaged, 0U);
}
#endif

}  // namespace
}  // namespace quillmark
