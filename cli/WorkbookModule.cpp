// The workbook module: the address column as the window's grid, exported
// through the spreadsheet server.

#include "cli/WorkbookModule.h"
#include "platform/ModuleExport.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/StringGrid.h"
#include "engine/io/MemoryStream.h"
#include "export/SpreadsheetServer.h"
#include "export/StringGrid_to_excel.h"

namespace {

using namespace quillmark;

// The window's one-column grid: the heading, then the addresses.
class AddressColumn final : public StringGrid {
public:
    // Keeps the caller's pointers and copies nothing: both arrays and the texts must outlive the
    // grid.
    AddressColumn(const char* const* addresses, const std::size_t* lengths, std::size_t count)
        : addresses_(addresses), lengths_(lengths), count_(count) {}
    int colCount() const override { return 1; }
    // One row more than the addresses, for the heading. The cast is exact only because the
    // exported function limits `count` first.
    int rowCount() const override { return static_cast<int>(count_) + 1; }
    // Row 0 is the heading and row r holds address r - 1, so three addresses fill rows 1 to 3.
    // Lengths are explicit; the texts need no NUL.
    std::string cell(int, int row) const override {
        if (row == 0) return "Email";
        const auto index = static_cast<std::size_t>(row - 1);
        return std::string(addresses_[index], lengths_[index]);
    }
    void setCell(int, int, std::string_view) override { throw std::logic_error("the address column is read-only"); }

private:
    const char* const* addresses_;
    const std::size_t* lengths_;
    std::size_t count_;
};

// No window to minimise.
class NoWindow final : public MainWindowControl {
public:
    void minimize() override {}
    void restore() override {}
};

void copyReason(const std::string& text, char* reason, std::size_t reasonSize) {
    // Without this, reasonSize - 1 would wrap around to a huge length.
    if (reasonSize == 0) return;
    const std::size_t length = std::min(text.size(), reasonSize - 1);
    std::memcpy(reason, text.data(), length);
    reason[length] = '\0';
}

}  // namespace

// Exceptions are turned into -1 and a reason here, because they must not leave through the C
// interface. When nothing was cut, `reason` is left untouched, so the caller should set it
// beforehand.
QUILLMARK_MODULE_EXPORT int quillmark_write_address_workbook(const char* const* addresses, const std::size_t* lengths,
                                                             std::size_t count, const char* fileName, char* reason,
                                                             std::size_t reasonSize) {
    try {
        // 0x7FFFFFFE addresses and the heading make 0x7FFFFFFF rows, the largest 32-bit int; one
        // more would overflow rowCount.
        if (count > static_cast<std::size_t>(0x7FFFFFFE)) throw std::length_error("too many addresses for a workbook");
        SpreadsheetServer server;
        NoWindow window;
        // The temporary grid lives until the export returns.
        const ExportOutcome outcome =
            ExportGridToExcelWithReason(AddressColumn(addresses, lengths, count), fileName, server, window);
        if (!outcome.saved) {
            copyReason(outcome.reason, reason, reasonSize);
            return -1;
        }
        if (outcome.cutCells > 0) copyReason(CutCellsNotice(outcome.cutCells), reason, reasonSize);
        return outcome.cutCells;
    } catch (const std::exception& error) {
        copyReason(error.what(), reason, reasonSize);
        return -1;
    }
}
