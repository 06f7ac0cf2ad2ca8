// Looking inside encrypted PDF files: a stream that does not inflate in a
// document whose trailer names an encryption dictionary is no damage.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/LookInsideFixtures.h"

namespace quillmark {
namespace {

using testing::Found;
using testing::lookInside;

// A document of `streams` Flate streams that hold no zlib data, then `trailer`.
std::string pdfOf(std::size_t streams, const std::string& trailer) {
    std::string pdf = "%PDF-1.6\n% by ann@example.com\n";
    for (std::size_t n = 1; n <= streams; ++n)
        pdf += std::to_string(n) + " 0 obj\n<< /Length 16 /Filter /FlateDecode >>\nstream\n" +
               std::string("\x9e\x41\x07\xd3\x5c\x11\x88\xf0\x2b\x6a\x90\x3c\xe5\x17\x44\xb2", 16) +
               "\nendstream\nendobj\n";
    return pdf + trailer + "\nstartxref\n0\n%%EOF\n";
}

TEST(LookInside, AnEncryptedPdfsStreamsAreItsOwnBytesWithNoDamageNotice) {
    const std::string pageText = QUILLMARK_PDF_TEXT_READ ? ": page text not read: the document does not open"
                                                         : ": page text is not read by this build";
    // Bytes with no stream that inflates and no document that opens are told of no pages.
    const std::vector<std::string> noPages =
        QUILLMARK_PDF_TEXT_READ ? std::vector<std::string>{} : std::vector<std::string>{pageText};
    const auto damagedStreams = [&](std::size_t count) {
        std::vector<std::string> warnings;
        for (std::size_t n = 1; n <= count; ++n)
            warnings.push_back("stream-" + std::to_string(n) + ": damaged stream: incorrect header check");
        warnings.insert(warnings.end(), noPages.begin(), noPages.end());
        return warnings;
    };
    const struct {
        const char* name;
        std::string pdf;
        std::vector<std::string> warnings;
        std::size_t damaged;
    } cases[] = {
        {"an encryption dictionary named at the end",
         pdfOf(3, "trailer\n<< /Root 9 0 R /Encrypt 8 0 R /Size 10 >>"),
         {": encrypted: its streams are scanned as they lie, " + pageText.substr(2)},
         QUILLMARK_PDF_TEXT_READ ? 1U : 0U},
        {"one given whole, in a cross-reference stream's dictionary",
         pdfOf(2, "7 0 obj\n<< /Type /XRef /Encrypt<< /Filter /Standard /V 5 /R 6 >> >>"),
         {": encrypted: its streams are scanned as they lie, " + pageText.substr(2)},
         QUILLMARK_PDF_TEXT_READ ? 1U : 0U},
        {"no encryption", pdfOf(2, "trailer\n<< /Root 9 0 R /Size 10 >>"), damagedStreams(2), 2U},
        // A key that only starts as "/Encrypt" names no encryption dictionary.
        {"the key /EncryptMetadata alone", pdfOf(1, "trailer\n<< /EncryptMetadata false /Size 10 >>"),
         damagedStreams(1), 1U},
        {"a comment that names it", pdfOf(1, "% /Encrypt 8 0 R\ntrailer\n<< /Size 10 >>"), damagedStreams(1), 1U},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t piece : {std::size_t{3}, std::size_t{1 << 16}}) {
            const Found found = lookInside(c.pdf, {}, false, piece);
            EXPECT_EQ(found.addresses, (std::vector<std::string>{"ann@example.com"}));
            EXPECT_EQ(found.warnings, c.warnings);
            EXPECT_EQ(found.damaged, c.damaged);
        }
    }
}

// Notices of streams that did not inflate wait for the trailer: past a
// thousand, the rest are told in one.
TEST(LookInside, APdfOfManyDamagedStreamsTellsTheFirstThousand) {
    const Found found = lookInside(pdfOf(1200, "trailer\n<< /Size 10 >>"));
    ASSERT_EQ(found.warnings.size(), QUILLMARK_PDF_TEXT_READ ? 1001U : 1002U);
    EXPECT_EQ(found.warnings[999], "stream-1000: damaged stream: incorrect header check");
    EXPECT_EQ(found.warnings[1000], ": damaged: 200 more streams did not inflate");
    EXPECT_EQ(lookInside(pdfOf(1200, "trailer\n<< /Encrypt 8 0 R >>")).damaged, QUILLMARK_PDF_TEXT_READ ? 1U : 0U);
}

}  // namespace
}  // namespace quillmark
