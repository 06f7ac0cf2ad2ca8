#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Fakes.h"
#include "SpreadsheetServer.h"
#include "StringGrid_to_excel.h"

namespace quillmark {
namespace {

namespace fs = std::filesystem;

class NoWindow final : public MainWindowControl {
public:
    void minimize() override {}
    void restore() override {}
};

// The first sheet as the independent reader prints it.
std::string readBack(const std::string& fileName) {
    const std::string command = std::string("/usr/bin/python3 ") + READ_WORKBOOK_SCRIPT + " '" + fileName + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "(no reader)";
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

std::string tempName(const std::string& name) { return (fs::path(::testing::TempDir()) / name).string(); }

bool exportGrid(const StringGrid& grid, const std::string& fileName) {
    SpreadsheetServer server;
    NoWindow window;
    return ExportGridToExcel(grid, fileName, server, window);
}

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
    for (const char* name : {"sample.xls", "SAMPLE.XLS"}) {
        const std::string file = tempName(name);
        ASSERT_TRUE(exportGrid(sampleGrid(), file));
        EXPECT_EQ(readBack(file), "{\"sheet\": \"My Sheet Name\", \"rows\": " + kSampleRows + "}") << name;
        fs::remove(file);
    }
}

TEST(WorkbookFiles, OtherNamesGiveAnXlsxReadBackByOpenpyxl) {
    const std::string file = tempName("sample.xlsx");
    ASSERT_TRUE(exportGrid(sampleGrid(), file));
    EXPECT_EQ(readBack(file), "{\"sheet\": \"My Sheet Name\", \"rows\": " + kSampleRows + "}");
}

TEST(WorkbookFiles, XlsHoldsAtMost65536RowsAndFailsCleanlyBeyond) {
    testing::FakeGrid full(1, 65536);
    for (int row = 0; row < 65536; ++row) full.setCell(0, row, "r" + std::to_string(row));
    const std::string file = tempName("full.xls");
    ASSERT_TRUE(exportGrid(full, file));
    const std::string back = readBack(file);
    EXPECT_NE(back.find("[\"r65535\"]]}"), std::string::npos);

    testing::FakeGrid over(1, 65537);
    const std::string tooMany = tempName("over.xls");
    EXPECT_FALSE(exportGrid(over, tooMany));
    EXPECT_FALSE(fs::exists(tooMany));
}

TEST(WorkbookFiles, AnUnwritableNameMakesTheSaveFail) {
    EXPECT_FALSE(exportGrid(sampleGrid(), tempName("no/such/folder/a.xls")));
    EXPECT_FALSE(exportGrid(sampleGrid(), tempName("no/such/folder/a.xlsx")));
}

}  // namespace
}  // namespace quillmark
