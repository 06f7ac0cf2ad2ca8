// Workbook export of large address grids, through our own server.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/SpreadsheetServer.h"
#include "export/StringGrid_to_excel.h"

namespace {

using namespace quillmark;

// A one-column grid held in memory: row 0 is the heading and every other row an address ending in
// CR LF. The column argument is ignored and the row is not checked, so callers must stay within 0
// to rowCount() - 1.
class AddressGrid final : public StringGrid {
public:
    explicit AddressGrid(int rows) {
        cells_.push_back("Email");
        // The row count includes the heading: 3 rows give "Email", person1 and person2.
        for (int i = 1; i < rows; ++i) cells_.push_back("person" + std::to_string(i) + "@example.com\r\n");
    }
    int colCount() const override { return 1; }
    int rowCount() const override { return static_cast<int>(cells_.size()); }
    std::string cell(int, int row) const override { return cells_[static_cast<std::size_t>(row)]; }
    void setCell(int, int row, std::string_view text) override { cells_[static_cast<std::size_t>(row)] = text; }

private:
    std::vector<std::string> cells_;
};

// Satisfies the exporter's window parameter without a window, so minimizing and restoring cost
// nothing here.
class NoWindow final : public MainWindowControl {
public:
    void minimize() override {}
    void restore() override {}
};

// The grid and the server are built once, outside the timing. Every iteration exports to the same
// path, which is removed after the last.
void exportTo(benchmark::State& state, const char* name, int rows) {
    const AddressGrid grid(rows);
    const std::string file = (std::filesystem::temp_directory_path() / name).string();
    SpreadsheetServer server;
    NoWindow window;
    for (auto _ : state) benchmark::DoNotOptimize(ExportGridToExcel(grid, file, server, window));
    std::filesystem::remove(file);
}

// 100,000 addresses under the heading; an .xls sheet holds 65,536 rows at most.
void BM_ExportGridToExcel_Xlsx100k(benchmark::State& state) { exportTo(state, "quillmark_bench.xlsx", 100001); }
// The heading takes one of the 65,536 rows, which leaves 65,535 addresses.
void BM_ExportGridToExcel_XlsFullSheet(benchmark::State& state) { exportTo(state, "quillmark_bench.xls", 65536); }

BENCHMARK(BM_ExportGridToExcel_Xlsx100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportGridToExcel_XlsFullSheet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
