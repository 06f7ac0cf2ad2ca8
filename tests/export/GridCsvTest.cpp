/*
 * Checks the CSV and HTML forms of a grid against exact text. A table of cases tests how CsvCell
 * writes a single cell, and the other tests fill a FakeGrid and search or compare what GridToCsv
 * and GridToHtml make of it. setCell takes the column first, then the row.
 */
#include <gtest/gtest.h>

#include <string>

#include "export/GridCsv.h"
#include "export/GridHtml.h"
#include "tests/support/Fakes.h"

namespace quillmark {
namespace {

struct CsvCase {
    std::string cell, written;
};

class CsvCells : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvCells, Table) { EXPECT_EQ(CsvCell(GetParam().cell), GetParam().written); }

// An empty cell, a comma or a quote brings on the quoting. A CR LF stays as it is in an unquoted
// cell but becomes one 0x0B byte in a quoted one, where a lone CR is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, CsvCells,
    ::testing::Values(CsvCase{"", "\"\""}, CsvCase{"Email", "Email"}, CsvCase{"a@b.cd\r\n", "a@b.cd\r\n"},
                      CsvCase{"Doe, John\r\nx", "\"Doe, John\x0Bx\""}, CsvCase{"say \"hi\"", "\"say \"\"hi\"\"\""},
                      CsvCase{"a,\"b\"", "\"a,\"\"b\"\"\""}, CsvCase{"lone\rcr, x", "\"lone\rcr, x\""}));

TEST(GridCsv, EveryRowEndsWithCrLfAndCellsJoinWithCommas) {
    testing::FakeGrid grid(2, 2);
    grid.setCell(0, 0, "Email");
    grid.setCell(1, 0, "Note");
    grid.setCell(0, 1, "a@b.cd\r\n");
    EXPECT_EQ(GridToCsv(grid), "Email,Note\r\na@b.cd\r\n,\"\"\r\n");
}

TEST(GridHtml, BlankCellsBecomeNonBreakingSpaces) {
    testing::FakeGrid grid(1, 3);
    grid.setCell(0, 0, "Email");
    grid.setCell(0, 1, "   ");
    grid.setCell(0, 2, "x&y");
    const std::string html = GridToHtml(grid);
    EXPECT_NE(html.find("<TR><td class=\"c1\">&nbsp;</td></TR>"), std::string::npos);
    EXPECT_NE(html.find("<TR><td class=\"c1\">x&amp;y</td></TR>"), std::string::npos);
}

}  // namespace
}  // namespace quillmark
