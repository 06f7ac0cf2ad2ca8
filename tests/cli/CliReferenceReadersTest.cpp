// Files written by their own tools give, looked inside, what a plain scan of
// what a reference reader reads from them gives: workbooks whose strings run
// over CONTINUE records (xlrd), PDFs encrypted with an empty password
// (pdftotext), DjVu documents with a text layer (djvutxt).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/cli/ScanFolderFixture.h"

namespace quillmark {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::slurp;

std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class ReferenceReaders : public testing::ScanFolderFixture {
protected:
    ReferenceReaders() : ScanFolderFixture("readers_") {}

    // Leaves in "want" the addresses a plain scan finds, sorted, in what `reader` writes to its standard output.
    void want(const std::string& reader) {
        const Outcome read =
            runLine("{ " + reader + " | $SCAN -; } > found 2> err; echo $? > status; sort found > want");
        ASSERT_EQ(read.status, 0) << read.err;
    }

    // Writes `bytes` to the root's `name`.
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(root_ / name, std::ios::binary) << bytes;
    }
};

// A cell of 20,000 characters of addresses, longer than an SST record: some
// address is cut by a CONTINUE record, which the plain scan of the file
// misses and xlrd reads whole.
TEST_F(ReferenceReaders, WorkbooksWithLongStringsGiveWhatXlrdReadsFromTheirCells) {
    const struct {
        const char* workbook;
        const char* tool;
        const char* write;
    } cases[] = {
        {"office.xls", "soffice",
         "soffice -env:UserInstallation=file://$PWD/office --headless --convert-to xls long.csv > /dev/null && "
         "mv long.xls office.xls"},
        {"gnumeric.xls", "ssconvert", "ssconvert -T Gnumeric_Excel:excel_biff8 long.csv gnumeric.xls 2> /dev/null"},
    };
    std::string text;
    for (int i = 0; text.size() < 20000; ++i)
        text += "person" + std::to_string(i) + "@example" + std::to_string(i % 7) + ".org, ";
    // A second cell in UTF-16: a character outside Latin-1 makes the writers store it wide.
    std::string wide = "\xe2\x82\xac ";
    for (int i = 0; wide.size() < 20000; ++i) wide += "wide" + std::to_string(i) + "@example.net ";
    write("long.csv", "name,text\nA,\"" + text + "\"\nB,\"" + wide + "\"\nC,short bob@example.com\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workbook);
        if (!installed(c.tool)) FAIL() << c.tool << " is not installed";
        const Outcome made = runLine(std::string(c.write) + " 2> err; echo $? > status");
        ASSERT_EQ(made.status, 0) << made.err;
        want(
            "/usr/bin/python3 -c \"import xlrd\n"
            "sheet = xlrd.open_workbook('" +
            std::string(c.workbook) +
            "').sheet_by_index(0)\n"
            "for row in range(sheet.nrows):\n"
            "    for column in range(sheet.ncols): print(sheet.cell_value(row, column))\"");
        EXPECT_GT(lines(slurp(root_ / "want")), 1500U);
        expectLookInsideGivesWant(c.workbook);
        // The plain scan misses what the cuts split.
        const Outcome plain = runSorted(c.workbook, "plain");
        EXPECT_LT(lines(slurp(root_ / "plain")), lines(slurp(root_ / "want")));
    }
}

// PDFs encrypted by qpdf with an empty user password give what pdftotext
// reads, with no notice; one that needs a password says so once, as a
// notice that leaves the status alone.
TEST_F(ReferenceReaders, EncryptedPdfsGiveWhatPdftotextReads) {
    for (const char* tool : {"groff", "ps2pdf", "qpdf", "pdftotext"})
        if (!installed(tool)) FAIL() << tool << " is not installed";
    write("letter.ms", ".LP\nWrite to alice.smith@example.com or to bob@sales.example.org today.\n");
    ASSERT_EQ(runLine("groff -Tps -ms letter.ms | ps2pdf - letter.pdf 2> err; echo $? > status").status, 0);
    const struct {
        const char* pdf;
        const char* encrypt;
    } cases[] = {
        {"rc4-40.pdf", "--allow-weak-crypto --encrypt '' '' 40 --"},
        {"rc4-128.pdf", "--allow-weak-crypto --encrypt '' '' 128 --use-aes=n --"},
        {"aes-128.pdf", "--encrypt '' '' 128 --use-aes=y --"},
        {"aes-256.pdf", "--encrypt '' '' 256 --"},
        {"aes-256-packed.pdf", "--object-streams=generate --encrypt '' '' 256 --"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdf);
        const Outcome made =
            runLine("qpdf " + std::string(c.encrypt) + " letter.pdf " + c.pdf + " 2> err; echo $? > status");
        ASSERT_EQ(made.status, 0) << made.err;
        want("pdftotext " + std::string(c.pdf) + " -");
        EXPECT_EQ(slurp(root_ / "want"), "alice.smith@example.com\nbob@sales.example.org\n");
        expectLookInsideGivesWant(c.pdf);
    }
    const Outcome locked = runLine("qpdf --encrypt user owner 256 -- letter.pdf locked.pdf 2> err; echo $? > status");
    ASSERT_EQ(locked.status, 0) << locked.err;
    const Outcome got = runSorted("-z locked.pdf", "got");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err,
              "quillmark-scan: locked.pdf: encrypted: its streams are scanned as they lie, page text not read: the "
              "document needs a password\n");
}

// DjVu documents whose text layer djvused set give what djvutxt reads:
// one page, and pages bundled in one file. An indirect document's pages are
// files of their own, read where they lie.
TEST_F(ReferenceReaders, DjVuTextLayersGiveWhatDjvutxtReads) {
    for (const char* tool : {"cjb2", "djvused", "djvm", "djvmcvt", "djvutxt"})
        if (!installed(tool)) FAIL() << tool << " is not installed";
    std::string image = "P4\n64 32\n" + std::string(8 * 32, '\x0f');
    write("page.pbm", image);
    write("one.txt",
          "(page 0 0 64 32 (line 0 0 64 32 (word 0 0 30 32 \"write\") (word 31 0 64 32 "
          "\"ocr.reader@example.org\")))\n");
    write("two.txt",
          "(page 0 0 64 32 (para 0 0 64 32 (line 0 16 64 32 (word 0 16 64 32 \"Dr.\") (word 0 16 64 32 "
          "\"Ann\")) (line 0 0 64 16 (word 0 0 64 16 \"ann.second@page.example.com\"))))\n");
    const Outcome made = runLine(
        "{ cjb2 page.pbm one.djvu && cjb2 page.pbm two.djvu && djvused one.djvu -e 'select 1; set-txt one.txt' -s && "
        "djvused two.djvu -e 'select 1; set-txt two.txt' -s && djvm -c book.djvu one.djvu two.djvu && "
        "mkdir indirect && djvmcvt -i book.djvu indirect index.djvu; } 2> err; echo $? > status");
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char* document : {"one.djvu", "book.djvu"}) {
        SCOPED_TRACE(document);
        want("djvutxt " + std::string(document));
        expectLookInsideGivesWant(document);
    }
    EXPECT_EQ(slurp(root_ / "want"), "ann.second@page.example.com\nocr.reader@example.org\n");
    const Outcome got = runSorted("-z -r indirect", "got");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(slurp(root_ / "got"), slurp(root_ / "want"));
    EXPECT_EQ(got.err,
              "quillmark-scan: indirect/index.djvu: page text not read: the pages of this indirect document are files "
              "of their own\n");
}

}  // namespace
}  // namespace quillmark
