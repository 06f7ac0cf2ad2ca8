#include "StringGrid_to_excel.h"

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

// Fills the first sheet and saves; true when the save returned without error.
bool fillAndSave(AutomationObject& application, const StringGrid& grid, const std::string& fileName) {
    put(application, "Visible", {{false}});
    ObjectOf(application.invoke("Workbooks", InvokeKind::MethodOrGet, {}), "Workbooks")
        ->invoke("Add", InvokeKind::Method, {{kSingleSheetWorkbook}});
    const std::shared_ptr<AutomationObject> sheet = ObjectOf(
        firstWorkbook(application)->invoke("WorkSheets", InvokeKind::PropertyGet, {{std::int32_t{1}}}), "WorkSheets");
    put(*sheet, "Name", {{std::string("My Sheet Name")}});

    const int columns = grid.colCount();
    for (int col = 0; col < columns; ++col) {
        const int rows = grid.rowCount();
        for (int row = 0; row < rows; ++row)
            put(*sheet, "Cells", {{std::int32_t{row + 1}}, {std::int32_t{col + 1}}, {grid.cell(col, row)}});
    }

    try {
        firstWorkbook(application)->invoke("SaveAs", InvokeKind::Method, {{fileName, true}});
        return true;
    } catch (const std::exception&) {
        return false;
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
    RestoreOnExit minimized(window);
    const std::shared_ptr<AutomationObject> application = factory.create("Excel.Application");
    bool saved = false;
    try {
        saved = fillAndSave(*application, grid, fileName);
    } catch (...) {
        // The call's own error is the one to report; closing is best effort.
        try {
            closeServer(*application);
        } catch (...) {
        }
        throw;
    }
    closeServer(*application);
    return saved;
}

}  // namespace quillmark
