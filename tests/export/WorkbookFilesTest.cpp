/*
 * Exports grids as .xls and .xlsx files and compares what independent readers get back from them.
 * exportGrid writes the file, runReader starts a Python script on it and returns what it prints,
 * and readBack and readSheets choose between the first sheet in full and a summary of the sheets.
 * A test is thus mostly one comparison of JSON text. The files go to a private temporary folder,
 * and LibreOffice serves as a further reader where it is installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/CompoundDocument.h"
#include "export/SpreadsheetServer.h"
#include "export/StringGrid_to_excel.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WriteFaults.h"

namespace quillmark {
namespace {

namespace fs = std::filesystem;

// ExportGridToExcel wants a window to minimize and restore; this one does nothing, so the tests
// need no screen.
class NoWindow final : public MainWindowControl {
public:
    void minimize() override {}
    void restore() override {}
};

// What a reader script prints for `arguments` (quoted as one, by the caller's own quotes inside).
std::string runReader(const char* script, const std::string& arguments) {
    // One pair of quotes goes round the whole argument text. A caller with several arguments
    // closes and reopens them inside it: "--sheets' 'book.xls" reaches the script as two
    // arguments, --sheets and book.xls.
    const std::string command = std::string("/usr/bin/python3 ") + script + " '" + arguments + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    // No expected text equals this, so a reader that cannot be started fails the comparison.
    if (pipe == nullptr) return "(no reader)";
    std::string out;
    // fread gives 0 at the end of the output, which ends the loop. Appending by count leaves out
    // the stale rest of the buffer after a short read.
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// The first sheet as the independent reader prints it; with `option`, what that option asks for.
std::string readBack(const std::string& fileName, const std::string& option = {}) {
    return option.empty() ? runReader(READ_WORKBOOK_SCRIPT, fileName)
                          : runReader(READ_WORKBOOK_SCRIPT, option + "' '" + fileName);
}

std::string tempName(const std::string& name) {
    return (fs::path(quillmark::testing::PrivateTempDir()) / name).string();
}

bool exportGrid(const StringGrid& grid, const std::string& fileName) {
    // A new server and window for each export, so that nothing carries over from one file to the
    // next.
    SpreadsheetServer server;
    NoWindow window;
    return ExportGridToExcel(grid, fileName, server, window);
}

// Row 2 is left unset, to see that a gap comes back as an empty text and does not shift the rows
// below. The last cell is not valid UTF-8: its bytes FF FE are expected back as the characters
// U+00FF and U+00FE, while the valid pair C3 A9 must give the single character U+00E9.
testing::FakeGrid sampleGrid() {
    testing::FakeGrid grid(1, 5);
    grid.setCell(0, 0, "Email");
    grid.setCell(0, 1, "anne@example.com\r\n");
    grid.setCell(0, 3, "caf\xC3\xA9@example.fr\r\n");
    grid.setCell(0, 4, "\xFF\xFE raw");
    return grid;
}

const std::string kSampleRows =
    "[[\"Email\"], [\"anne@example.com\\r\\n\"], [\"\"], [\"caf\\u00e9@example.fr\\r\\n\"], [\"\\u00ff\\u00fe raw\"]]";

TEST(WorkbookFiles, XlsIsReadBackByXlrd) {
    // The case of the extension must make no difference to what is read back.
    for (const char* name : {"sample.xls", "SAMPLE.XLS"}) {
        const std::string file = tempName(name);
        ASSERT_TRUE(exportGrid(sampleGrid(), file));
        EXPECT_EQ(readBack(file), "{\"sheet\": \"My Sheet Name\", \"rows\": " + kSampleRows + "}") << name;
        fs::remove(file);
    }
}

// Under 4096 bytes a stream lives in the mini stream; past 109 sector-table
// sectors (7 MiB) the table's own sectors are listed in sectors of their own.
TEST(WorkbookFiles, CompoundDocumentsOfEverySizeAreReadBackByOlefileAndXlrd) {
    // 4095, 4096 and 4097 lie on both sides of the mini stream's limit, and 64 fills one mini
    // sector exactly. With 512-byte sectors, 7 MiB takes 14,336 of them; at 128 entries to a table
    // sector that is at least 112 table sectors, just past the 109 that the header can list.
    for (const std::size_t size : {std::size_t{1}, std::size_t{64}, std::size_t{4095}, std::size_t{4096},
                                   std::size_t{4097}, std::size_t{7} << 20, std::size_t{16} << 20}) {
        std::vector<std::uint8_t> stream(size);
        // The bytes vary with their position, so sectors written or chained in the wrong order
        // show up as a difference.
        for (std::size_t i = 0; i < size; ++i) stream[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
        const std::string document = tempName("document.ole"), expected = tempName("expected.bin");
        // Both files are written through temporaries, which close at the end of their statements,
        // so the reader finds them complete.
        std::ofstream(document, std::ios::binary) << CompoundDocument("Workbook", stream);
        std::ofstream(expected, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(size));
        EXPECT_EQ(runReader(READ_COMPOUND_SCRIPT, document + "' Workbook '" + expected), "olefile same\nxlrd same\n")
            << size;
    }
}

TEST(WorkbookFiles, OtherNamesGiveAnXlsxReadBackByOpenpyxl) {
    const std::string file = tempName("sample.xlsx");
    ASSERT_TRUE(exportGrid(sampleGrid(), file));
    EXPECT_EQ(readBack(file), "{\"sheet\": \"My Sheet Name\", \"rows\": " + kSampleRows + "}");
}

// Every sheet's name, number of rows, first two rows and last row, as the independent readers see them.
std::string readSheets(const std::string& fileName) { return readBack(fileName, "--sheets"); }

// A grid of `rows` addresses under the heading.
testing::FakeGrid addressGrid(int rows) {
    // Row 0 is the heading, so the address with number N stands in row N. The tests of split
    // sheets rely on this.
    testing::FakeGrid grid(1, rows + 1);
    grid.setCell(0, 0, "Email");
    for (int row = 1; row <= rows; ++row)
        grid.setCell(0, row, std::string("a").append(std::to_string(row)).append("@example.com"));
    return grid;
}

TEST(WorkbookFiles, XlsHoldsAtMost65536RowsASheet) {
    testing::FakeGrid full(1, 65536);
    for (int row = 0; row < 65536; ++row) full.setCell(0, row, std::string("r").append(std::to_string(row)));
    const std::string file = tempName("full.xls");
    ASSERT_TRUE(exportGrid(full, file));
    const std::string back = readBack(file);
    // The closing brackets matter: they show that r65535, the 65,536th row, is also the last one
    // on the sheet.
    EXPECT_NE(back.find("[\"r65535\"]]}"), std::string::npos);
    EXPECT_EQ(readSheets(file).find("My Sheet Name (2)"), std::string::npos);
}

TEST(WorkbookFiles, RowsPastOneSheetGoOnToFurtherSheetsUnderTheHeading) {
    // 70,000 addresses: an .xls sheet holds the heading and 65,535 of them.
    const std::string file = tempName("split.xls");
    ASSERT_TRUE(exportGrid(addressGrid(70000), file));
    // The second sheet takes the remaining 70,000 - 65,535 = 4,465 addresses, and the repeated
    // heading makes that 4,466 rows.
    EXPECT_EQ(readSheets(file),
              "[{\"sheet\": \"My Sheet Name\", \"rows\": 65536, \"head\": [[\"Email\"], [\"a1@example.com\"]], "
              "\"last\": [[\"a65535@example.com\"]]}, "
              "{\"sheet\": \"My Sheet Name (2)\", \"rows\": 4466, \"head\": [[\"Email\"], [\"a65536@example.com\"]], "
              "\"last\": [[\"a70000@example.com\"]]}]");
}

TEST(WorkbookFiles, AnXlsxSheetHoldsAMillionRowsAndTheRestGoOn) {
    const std::string file = tempName("split.xlsx");
    ASSERT_TRUE(exportGrid(addressGrid(1100000), file));
    // A full sheet has 1,048,576 rows, the heading and 1,048,575 addresses. That leaves 51,425
    // addresses, or 51,426 rows with the heading.
    EXPECT_EQ(readSheets(file),
              "[{\"sheet\": \"My Sheet Name\", \"rows\": 1048576, \"head\": [[\"Email\"], [\"a1@example.com\"]], "
              "\"last\": [[\"a1048575@example.com\"]]}, "
              "{\"sheet\": \"My Sheet Name (2)\", \"rows\": 51426, \"head\": [[\"Email\"], "
              "[\"a1048576@example.com\"]], \"last\": [[\"a1100000@example.com\"]]}]");
    fs::remove(file);
}

TEST(WorkbookFiles, EmptyTrailingRowsDoNotCountAgainstTheXlsRowLimit) {
    // The grid of a file with 70,000 "@" bytes and one address.
    testing::FakeGrid grid(1, 70001);
    // Rows 0 and 1 are the only ones with text. Counted in full, the 70,001 rows would pass the
    // limit of 65,536.
    grid.setCell(0, 0, "Email");
    grid.setCell(0, 1, "anne@example.com");
    const std::string file = tempName("sparse.xls");
    ASSERT_TRUE(exportGrid(grid, file));
    EXPECT_EQ(readBack(file), "{\"sheet\": \"My Sheet Name\", \"rows\": [[\"Email\"], [\"anne@example.com\"]]}");
}

// Long cells, as readers print them back: each text is repeated `times`.
struct LongCell {
    const char* name;
    std::string text;
    std::size_t times;
    std::string readBackUnit;  // one repetition as JSON text
};

TEST(WorkbookFiles, LongCellsRunOnIntoContinueRecordsAndComeBackWhole) {
    // A record of an .xls file holds at most 8,224 bytes of data. The first text is 20,000
    // characters of one byte each; the euro sign is not in Latin-1, so the second is 6,000 units
    // of two bytes, 12,000 bytes in all.
    const std::vector<LongCell> cases = {
        {"Latin-1, over one record", "abcdefghij", 2000, "abcdefghij"},
        {"UTF-16, over one record", "\xE2\x82\xAC\xC3\xA9", 3000, "\\u20ac\\u00e9"},
        {"at the cell limit", "x", 32767, "x"},
    };
    for (const char* extension : {".xls", ".xlsx"}) {
        for (const LongCell& cell : cases) {
            SCOPED_TRACE(std::string(cell.name) + extension);
            testing::FakeGrid grid(1, 3);
            std::string text;
            for (std::size_t i = 0; i < cell.times; ++i) text += cell.text;
            grid.setCell(0, 0, "Email");
            grid.setCell(0, 1, text);
            // A cell after the long one shows whether the reader is still in step once the long
            // text ends.
            grid.setCell(0, 2, "after@example.com");
            const std::string file = tempName(std::string("long") + extension);
            ASSERT_TRUE(exportGrid(grid, file));
            std::string expected;
            for (std::size_t i = 0; i < cell.times; ++i) expected += cell.readBackUnit;
            // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both long texts
            // on a failure.
            EXPECT_TRUE(readBack(file) == "{\"sheet\": \"My Sheet Name\", \"rows\": [[\"Email\"], [\"" + expected +
                                              "\"], [\"after@example.com\"]]}");
        }
    }
}

TEST(WorkbookFiles, CellsOverTheLimitAreCutWithANoticeNotAFailedSave) {
    for (const char* name : {"cut.xls", "cut.xlsx"}) {
        testing::FakeGrid grid(1, 2);
        grid.setCell(0, 0, "Email");
        grid.setCell(0, 1, std::string(40000, 'y'));
        SpreadsheetServer server;
        NoWindow window;
        const std::string file = tempName(name);
        const ExportOutcome outcome = ExportGridToExcelWithReason(grid, file, server, window);
        EXPECT_TRUE(outcome.saved) << outcome.reason;
        // 40,000 characters are over the limit of 32,767: the save succeeds, one cell is counted
        // as cut, and its first 32,767 characters are kept.
        EXPECT_EQ(outcome.cutCells, 1);
        EXPECT_TRUE(readBack(file) ==
                    "{\"sheet\": \"My Sheet Name\", \"rows\": [[\"Email\"], [\"" + std::string(32767, 'y') + "\"]]}")
            << name;
    }
}

TEST(WorkbookFiles, XlsxKeepsTextThatLooksLikeItsOwnEscapes) {
    testing::FakeGrid grid(1, 3);
    grid.setCell(0, 0, "Email");
    grid.setCell(0, 1, "a_x000D_b@example.com");
    grid.setCell(0, 2, "_x005F_x0041_@example.com");
    const std::string file = tempName("escapes.xlsx");
    ASSERT_TRUE(exportGrid(grid, file));
    EXPECT_EQ(readBack(file),
              "{\"sheet\": \"My Sheet Name\", \"rows\": [[\"Email\"], [\"a_x000D_b@example.com\"], "
              "[\"_x005F_x0041_@example.com\"]]}");
}

// The first sheet as LibreOffice's CSV export writes it; empty when there is no LibreOffice.
std::string readBackByLibreOffice(const std::string& fileName) {
    const fs::path work = fs::path(quillmark::testing::PrivateTempDir()) / "libreoffice";
    // office.xlsx and office.xls both convert to office.csv. Without this, the second reading
    // could find the first one's file and pass on it.
    fs::remove_all(work);
    fs::create_directories(work);
    const std::string command = "cd '" + work.string() + "' && soffice -env:UserInstallation=file://" +
                                (work / "profile").string() + " --headless --convert-to csv --outdir . '" + fileName +
                                "' > /dev/null 2>&1";
    // A failed conversion gives an empty text, which differs from the expected one.
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(work / (fs::path(fileName).stem().string() + ".csv"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WorkbookFiles, LibreOfficeReadsEscapesAndLongCellsBack) {
    if (std::system("command -v soffice > /dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is not installed";
    testing::FakeGrid grid(1, 4);
    grid.setCell(0, 0, "Email");
    grid.setCell(0, 1, "a_x000D_b@example.com");
    grid.setCell(0, 2, "_x005F_x0041_@example.com");
    grid.setCell(0, 3, std::string(20000, 'z'));
    const std::string expected =
        "Email\na_x000D_b@example.com\n_x005F_x0041_@example.com\n" + std::string(20000, 'z') + "\n";
    for (const char* name : {"office.xlsx", "office.xls"}) {
        const std::string file = tempName(name);
        ASSERT_TRUE(exportGrid(grid, file));
        EXPECT_TRUE(readBackByLibreOffice(file) == expected) << name;
    }
}

// A grid big enough for the fault cases: over 64 KiB once written.
testing::FakeGrid largeGrid() {
    testing::FakeGrid grid(1, 3000);
    grid.setCell(0, 0, "Email");
    // 2,999 addresses of 42 characters are about 126,000 bytes of text. Varied letters leave
    // compression little to remove, and the fixed seed makes each call build the same grid.
    unsigned seed = 7;
    for (int row = 1; row < 3000; ++row) {
        std::string address;
        for (int i = 0; i < 30; ++i)
            address.push_back(static_cast<char>('a' + (seed = seed * 1103515245 + 12345) % 26));
        grid.setCell(0, row, address + "@example.com");
    }
    return grid;
}

TEST(WorkbookFiles, WorkbookSavesHoldInEveryFaultCase) {
    for (const char* name : {"book.xls", "book.xlsx"}) {
        SCOPED_TRACE(name);
        testing::ExpectSafeWrites(
            [](const std::string& target) {
                // The server, window and grid are made inside the callback, so a repeated call
                // starts afresh.
                SpreadsheetServer server;
                NoWindow window;
                SaveGridAsWorkbook(largeGrid(), target, server, window);
            },
            name, [](const std::string& target) { return testing::CannotCreate(target) + ": "; });
    }
}

TEST(WorkbookFiles, AnUnwritableNameMakesTheSaveFail) {
    // The export does not create the folders on the way: both formats have to report failure when
    // the parent is not there.
    EXPECT_FALSE(exportGrid(sampleGrid(), tempName("no/such/folder/a.xls")));
    EXPECT_FALSE(exportGrid(sampleGrid(), tempName("no/such/folder/a.xlsx")));
}

}  // namespace
}  // namespace quillmark
