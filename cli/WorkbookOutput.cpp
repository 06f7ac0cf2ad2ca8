#include "WorkbookOutput.h"

#include <stdexcept>

#include "Seams.h"
#include "SpreadsheetServer.h"
#include "StringGrid_to_excel.h"

namespace quillmark::cli {

namespace {

// The window's one-column grid: the heading, then the addresses.
class AddressColumn final : public StringGrid {
public:
    explicit AddressColumn(const std::vector<std::string>& addresses) : addresses_(addresses) {}
    int colCount() const override { return 1; }
    int rowCount() const override { return static_cast<int>(addresses_.size()) + 1; }
    std::string cell(int, int row) const override {
        return row == 0 ? "Email" : addresses_[static_cast<std::size_t>(row - 1)];
    }
    void setCell(int, int, std::string_view) override { throw std::logic_error("the address column is read-only"); }

private:
    const std::vector<std::string>& addresses_;
};

// No window to minimise.
class NoWindow final : public MainWindowControl {
public:
    void minimize() override {}
    void restore() override {}
};

}  // namespace

int WriteAddressWorkbook(const std::vector<std::string>& addresses, const std::string& fileName) {
    SpreadsheetServer server;
    NoWindow window;
    return SaveGridAsWorkbook(AddressColumn(addresses), fileName, server, window);
}

}  // namespace quillmark::cli
