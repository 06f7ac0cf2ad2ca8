/*
 * Exports a grid to a workbook by driving an automation server, and words the notices shown
 * afterwards. The window is minimized first, then the server is created, filled, told to save and
 * closed, and the window comes back last. A failed save is recorded in the outcome, while errors
 * at other steps are thrown. The public entry points share this one path and differ in how they
 * report a failed save: as false, as an outcome with a reason, or as an exception.
 */
#include "export/StringGrid_to_excel.h"

#include <algorithm>
#include <string_view>

#include "engine/io/MemoryStream.h"
#include "export/Workbook.h"

namespace quillmark {

namespace {

constexpr std::string_view kSheetName = "My Sheet Name";

// The value that asks for a workbook of one worksheet.
constexpr std::int16_t kSingleSheetWorkbook = -4167;

void put(AutomationObject& object, std::string_view member, std::vector<Argument> arguments) {
    object.invoke(member, InvokeKind::PropertyPut, arguments);
}

// Needs a workbook to have been added before, as it asks for number 1.
std::shared_ptr<AutomationObject> firstWorkbook(AutomationObject& application) {
    return ObjectOf(application.invoke("Workbooks", InvokeKind::PropertyGet, {{std::int32_t{1}}}), "Workbooks");
}

// Alerts go off before Quit, since Excel would otherwise ask about unsaved changes and wait for an
// answer.
void closeServer(AutomationObject& application) {
    put(application, "DisplayAlerts", {{false}});
    application.invoke("Quit", InvokeKind::Method, {});
}

// The grid's rows up to its last with a cell that is not empty: empty rows
// after it show nothing, and count toward no sheet.
int usedRows(const StringGrid& grid) {
    // `row` is a count, so the row looked at is `row - 1`. With 10 rows and the last text in row
    // index 6, the result is 7.
    for (int row = grid.rowCount(); row > 1; --row)
        for (int col = 0; col < grid.colCount(); ++col)
            if (!grid.cell(col, row - 1).empty()) return row;
    // Nothing was found below the heading: a grid with rows still counts its heading, even an
    // empty one, and a grid without rows gives 0.
    return std::min(grid.rowCount(), 1);
}

// Puts grid rows [first, end) in `sheet` from its row `at` on, column by column.
void putRows(AutomationObject& sheet, const StringGrid& grid, int first, int end, int at, ExportOutcome& outcome) {
    for (int col = 0; col < grid.colCount(); ++col) {
        for (int row = first; row < end; ++row) {
            // A copy, because the cut changes the text in place and the grid must keep its own.
            std::string text = grid.cell(col, row);
            if (CutToCellLimit(text)) ++outcome.cutCells;
            // Sheet positions count from 1. With `first` 5 and `at` 2, grid row 5 goes to sheet
            // row 2 and grid row 6 to row 3.
            put(sheet, "Cells", {{std::int32_t{at + row - first}}, {std::int32_t{col + 1}}, {std::move(text)}});
        }
    }
}

// Fills the first sheet, and further sheets with the rows one sheet of the
// file's format can't hold, each under the grid's heading row; then saves.
// `outcome` tells how the save went.
void fillAndSave(AutomationObject& application, const StringGrid& grid, const std::string& fileName,
                 ExportOutcome& outcome) {
    put(application, "Visible", {{false}});
    ObjectOf(application.invoke("Workbooks", InvokeKind::MethodOrGet, {}), "Workbooks")
        ->invoke("Add", InvokeKind::Method, {{kSingleSheetWorkbook}});
    const std::shared_ptr<AutomationObject> workbook = firstWorkbook(application);
    const std::shared_ptr<AutomationObject> first =
        ObjectOf(workbook->invoke("WorkSheets", InvokeKind::PropertyGet, {{std::int32_t{1}}}), "WorkSheets");
    put(*first, "Name", {{std::string(kSheetName)}});

    const int rows = usedRows(grid);
    const int perSheet = RowsPerSheet(fileName);
    putRows(*first, grid, 0, std::min(rows, perSheet), 1, outcome);
    outcome.rowsUnderHeading = std::max(rows - 1, 0);
    int sheetNumber = 1;
    // The first sheet holds `perSheet` rows with the heading among them; later ones spend a row on
    // repeating it and take `perSheet - 1`. With 12 rows and 5 per sheet, the sheets get rows 0-4,
    // 5-8 and 9-11. The step needs `perSheet` above 1 to move on.
    for (int next = perSheet; next < rows; next += perSheet - 1) {
        const std::shared_ptr<AutomationObject> sheet =
            ObjectOf(ObjectOf(workbook->invoke("WorkSheets", InvokeKind::PropertyGet, {}), "WorkSheets")
                         ->invoke("Add", InvokeKind::Method, {}),
                     "Add");
        put(*sheet, "Name", {{std::string(kSheetName) + " (" + std::to_string(++sheetNumber) + ")"}});
        putRows(*sheet, grid, 0, 1, 1, outcome);
        putRows(*sheet, grid, next, std::min(rows, next + perSheet - 1), 2, outcome);
    }

    outcome.sheets = sheetNumber;
    try {
        // The `true` marks the file name as passed by reference; it is not a second argument.
        firstWorkbook(application)->invoke("SaveAs", InvokeKind::Method, {{fileName, true}});
        outcome.saved = true;
    } catch (const StreamError& error) {
        outcome.reason = error.reasonOrMessage();
    } catch (const std::exception& error) {
        outcome.reason = error.what();
    }
}

// Restores the window when the export ends, however it ends.
class RestoreOnExit {
public:
    explicit RestoreOnExit(MainWindowControl& window) : window_(window) { window_.minimize(); }
    ~RestoreOnExit() { window_.restore(); }
    RestoreOnExit(const RestoreOnExit&) = delete;
    RestoreOnExit& operator=(const RestoreOnExit&) = delete;

private:
    MainWindowControl& window_;
};

}  // namespace

std::shared_ptr<AutomationObject> ObjectOf(const Variant& value, std::string_view member) {
    // An empty pointer is refused like a value of another type, so callers may use the result
    // without a check.
    if (const auto* object = std::get_if<std::shared_ptr<AutomationObject>>(&value); object && *object) return *object;
    throw AutomationError("The member " + std::string(member) + " returned no object");
}

// False means that the save itself failed; trouble with the server before or after it still
// arrives as an exception.
bool ExportGridToExcel(const StringGrid& grid, const std::string& fileName, AutomationFactory& factory,
                       MainWindowControl& window) {
    return ExportGridToExcelWithReason(grid, fileName, factory, window).saved;
}

ExportOutcome SaveGridAsWorkbook(const StringGrid& grid, const std::string& fileName, AutomationFactory& factory,
                                 MainWindowControl& window) {
    ExportOutcome outcome = ExportGridToExcelWithReason(grid, fileName, factory, window);
    // The reason goes into the message and is also passed separately, for callers that show it
    // alone.
    if (!outcome.saved)
        throw StreamError(formatMessage(kCannotCreateFile, fileName) + ": " + outcome.reason, outcome.reason);
    return outcome;
}

std::string CutCellsNotice(int cutCells) {
    return std::to_string(cutCells) + (cutCells == 1 ? " cell was" : " cells were") +
           " longer than a workbook cell holds and were cut to 32,767 characters";
}

namespace {

// 678000 as "678,000".
std::string WithThousands(int number) {
    std::string digits = std::to_string(number);
    // Works from the right, so the positions still to come stay valid: 1234567 becomes "1234,567",
    // then "1,234,567". Expects a number that is not negative, since a minus sign would count as a
    // digit.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    return digits;
}

}  // namespace

// Empty when there is nothing to tell: a single sheet and no cut cells. When both parts apply,
// they are joined by "; ".
std::string WorkbookSaveNotice(const ExportOutcome& outcome) {
    std::string notice;
    if (outcome.sheets > 1)
        notice = "Saved " + WithThousands(outcome.rowsUnderHeading) + " addresses on " +
                 std::to_string(outcome.sheets) + " sheets, each under the heading row";
    if (outcome.cutCells > 0) notice += (notice.empty() ? "" : "; ") + CutCellsNotice(outcome.cutCells);
    return notice;
}

ExportOutcome ExportGridToExcelWithReason(const StringGrid& grid, const std::string& fileName,
                                          AutomationFactory& factory, MainWindowControl& window) {
    // Comes before the server is created, so the window is restored even if creation fails.
    RestoreOnExit minimized(window);
    const std::shared_ptr<AutomationObject> application = factory.create("Excel.Application");
    ExportOutcome outcome;
    try {
        fillAndSave(*application, grid, fileName, outcome);
    } catch (...) {
        // The call's own error is the one to report; closing is best effort.
        try {
            closeServer(*application);
        } catch (...) {
        }
        throw;
    }
    // Reached after a failed save too, as that does not throw. An error while closing is passed on
    // here, unlike above.
    closeServer(*application);
    return outcome;
}

}  // namespace quillmark
