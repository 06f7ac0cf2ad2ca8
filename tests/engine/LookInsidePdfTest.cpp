// Looking inside PDF files: Flate streams apart, pages' text, limits.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/decode/LookInside.h"
#include "tests/engine/LookInsideFixtures.h"

namespace quillmark {
namespace {

using testing::deflated;
using testing::Found;
using testing::lookInside;

TEST(LookInside, PdfFlateStreamsAreScannedApartAndTheRestAsTheFileIs) {
    const std::string flate = deflated("BT (erin@example.com) Tj ET");
    // Object 1 has the single Flate filter and CRLF around its data, object 2 has no filter, and
    // object 3 names a chain of two. gina lies compressed in object 3 and is in no expected place:
    // the chain is not decoded, and a scan of the raw bytes cannot read it.
    const std::string pdf = "%PDF-1.4\n1 0 obj\n<< /Length " + std::to_string(flate.size()) +
                            " /Filter /FlateDecode >>\nstream\r\n" + flate +
                            "\r\nendstream\nendobj\n2 0 obj\n<< /Length 8 >>\nstream\nfrank@example.org\nendstream\n"
                            "3 0 obj\n<< /Filter [/ASCIIHexDecode /FlateDecode] >>\nstream\n" +
                            deflated("gina@example.net") + "\nendstream\n% by henry@example.com\n";
    // Offsets in the file depend on how long the compressed data came out, so they are looked up,
    // not written down.
    const std::size_t frank = pdf.find("frank");
    const std::size_t henry = pdf.find("henry");
    // In pieces of one byte, words such as stream and endstream arrive split, so they have to be
    // recognised across pieces.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1 << 16}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const Found found = lookInside(pdf, {}, false, piece);
        // A stream's addresses come after the file's own: it may turn out to be a page's content.
        EXPECT_EQ(found.places, (std::vector<std::string>{"|frank@example.org|" + std::to_string(frank),
                                                          "|henry@example.com|" + std::to_string(henry),
                                                          "stream-1|erin@example.com|4"}));
        // The file has no catalog, page tree or trailer, so a build that reads page text cannot
        // open it and says so; its streams are scanned all the same.
        EXPECT_EQ(found.warnings,
                  (std::vector<std::string>{QUILLMARK_PDF_TEXT_READ ? ": page text not read: the document does not open"
                                                                    : ": page text is not read by this build"}));
    }
}

// A page's content is scanned as the page's text, not again as a stream; a
// stream that is no page's content, a filter followed by other keys, and
// the file's own bytes (a link's target) are scanned as before.
TEST(LookInside, APagesContentIsFoundOnceAsThePagesText) {
    if (!QUILLMARK_PDF_TEXT_READ) GTEST_SKIP() << "this build reads no page text";
    // ann stands 24 bytes into this content but is expected at 0, since a page's offsets count in
    // its text, without the drawing operators.
    const std::string content = deflated("BT /F1 12 Tf 72 700 Td (ann@example.com) Tj ET");
    const std::string other = deflated("note to ben@example.org");
    // Object 4 comes before the page that names it, so when its stream is met, nothing read so far
    // tells that it is a page's content.
    const auto pdf = [&](const std::string& contents) {
        return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
               "4 0 obj\n<< /Filter /FlateDecode /Length " +
               std::to_string(content.size()) + " >>\nstream\n" + content +
               "\nendstream\nendobj\n"
               "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
               "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
               contents +
               " /Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>\nendobj\n"
               "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
               "6 0 obj\n<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI (mailto:link@example.net) "
               ">> >>\nendobj\n"
               "7 0 obj\n<< /Filter /FlateDecode /Length " +
               std::to_string(other.size()) + " >>\nstream\n" + other + "\nendstream\nendobj\n" +
               "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    };
    // /Contents may be one reference or an array of them; spaces or a line break inside the
    // brackets must not hide the reference.
    for (const std::string contents : {"4 0 R", "[ 4 0 R ]", "[4 0 R\n]"}) {
        const std::string file = pdf(contents);
        const std::string link = std::to_string(file.find("link@"));
        for (const std::size_t piece : {std::size_t{1}, std::size_t{1 << 16}}) {
            SCOPED_TRACE(contents + ", pieces of " + std::to_string(piece));
            const Found found = lookInside(file, {}, false, piece);
            // The page's content is the first stream in the file and keeps its number though it is
            // not scanned as a stream, so ben's is stream-2.
            EXPECT_EQ(found.places, (std::vector<std::string>{"|link@example.net|" + link, "page-1|ann@example.com|0",
                                                              "stream-2|ben@example.org|8"}));
            // What follows << is evaluated only when the check fails, so warnings[0] is not read
            // from an empty list.
            EXPECT_TRUE(found.warnings.empty()) << found.warnings[0];
        }
    }
}

TEST(LookInside, APdfStreamStoppedByALimitLeavesNothingBehind) {
    // Under LeakSanitizer, an inflater left open by the stop would show as a leak.
    const std::string flate = deflated(std::string(4 << 20, 'x') + " ann@example.com");
    const std::string pdf = "%PDF-1.4\n1 0 obj\n<< /Filter /FlateDecode >>\nstream\n" + flate + "\nendstream\n";
    LookInsideLimits small;
    // The address follows 4 MiB of filler, at 4,194,305 in the decoded stream, far past the
    // 1,048,576 bytes allowed here, so the walk stops before it and no place is expected.
    small.decodedBytes = 1 << 20;
    for (int round = 0; round < 3; ++round) {
        const Found stopped = lookInside(pdf, small);
        EXPECT_TRUE(stopped.places.empty());
        ASSERT_EQ(stopped.warnings.size(), 1U);
        EXPECT_NE(stopped.warnings[0].find("after 1048576 decoded bytes"), std::string::npos) << stopped.warnings[0];
    }
}

}  // namespace
}  // namespace quillmark
