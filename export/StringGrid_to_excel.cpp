#include "export/StringGrid_to_excel.h"

#include "engine/io/MemoryStream.h"
#include "export/Workbook.h"

namespace quillmark {

namespace {

// The value that asks for a workbook of one worksheet.
constexpr std::int16_t kSingleSheetWorkbook = -4167;

void put(AutomationObject& object, std::string_view member, std::vector<Argument> arguments) {
    object.invoke(member, InvokeKind::PropertyPut, arguments);
}

std::shared_ptr<AutomationObject> firstWorkbook(AutomationObject& application) {
    return ObjectOf(application.invoke("Workbooks", InvokeKind::PropertyGet, {{std::int32_t{1}}}), "Workbooks");
}

void closeServer(AutomationObject& application) {
    put(application, "DisplayAlerts", {{false}});
    application.invoke("Quit", InvokeKind::Method, {});
}

// Fills the first sheet and saves; `outcome` tells how the save went.
void fillAndSave(AutomationObject& application, const StringGrid& grid, const std::string& fileName,
                 ExportOutcome& outcome) {
    put(application, "Visible", {{false}});
    ObjectOf(application.invoke("Workbooks", InvokeKind::MethodOrGet, {}), "Workbooks")
        ->invoke("Add", InvokeKind::Method, {{kSingleSheetWorkbook}});
    const std::shared_ptr<AutomationObject> sheet = ObjectOf(
        firstWorkbook(application)->invoke("WorkSheets", InvokeKind::PropertyGet, {{std::int32_t{1}}}), "WorkSheets");
    put(*sheet, "Name", {{std::string("My Sheet Name")}});

    const int columns = grid.colCount();
    for (int col = 0; col < columns; ++col) {
        const int rows = grid.rowCount();
        for (int row = 0; row < rows; ++row) {
            std::string text = grid.cell(col, row);
            if (CutToCellLimit(text)) ++outcome.cutCells;
            put(*sheet, "Cells", {{std::int32_t{row + 1}}, {std::int32_t{col + 1}}, {std::move(text)}});
        }
    }

    try {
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
    if (const auto* object = std::get_if<std::shared_ptr<AutomationObject>>(&value); object && *object) return *object;
    throw AutomationError("The member " + std::string(member) + " returned no object");
}

bool ExportGridToExcel(const StringGrid& grid, const std::string& fileName, AutomationFactory& factory,
                       MainWindowControl& window) {
    return ExportGridToExcelWithReason(grid, fileName, factory, window).saved;
}

int SaveGridAsWorkbook(const StringGrid& grid, const std::string& fileName, AutomationFactory& factory,
                       MainWindowControl& window) {
    const ExportOutcome outcome = ExportGridToExcelWithReason(grid, fileName, factory, window);
    if (!outcome.saved)
        throw StreamError(formatMessage(kCannotCreateFile, fileName) + ": " + outcome.reason, outcome.reason);
    return outcome.cutCells;
}

std::string CutCellsNotice(int cutCells) {
    return std::to_string(cutCells) + (cutCells == 1 ? " cell was" : " cells were") +
           " longer than a workbook cell holds and were cut to 32,767 characters";
}

ExportOutcome ExportGridToExcelWithReason(const StringGrid& grid, const std::string& fileName,
                                          AutomationFactory& factory, MainWindowControl& window) {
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
    closeServer(*application);
    return outcome;
}

}  // namespace quillmark
