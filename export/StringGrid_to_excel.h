#pragma once

#include <string>

#include "engine/StringGrid.h"
#include "export/Automation.h"

namespace quillmark {

// The main window, as the export minimises it and restores it again.
class MainWindowControl {
public:
    virtual ~MainWindowControl() = default;
    virtual void minimize() = 0;
    virtual void restore() = 0;
};

// Writes `grid` into a new workbook of the "Excel.Application" server that
// `factory` creates: first sheet "My Sheet Name", grid cell (c, r) in sheet
// cell (r + 1, c + 1), column by column, every cell up to the last row that
// is not empty; rows past what one sheet of the file's format holds (65,536
// for .xls, 1,048,576 for .xlsx) go on to sheets "My Sheet Name (2)", (3)...,
// each under the grid's first row; then "SaveAs" with `fileName` unchanged. Returns true when the save returned without
// error, false when it raised. An error while creating the server, or in a call before the save, passes to the caller.
// The server is told "DisplayAlerts" false and "Quit" after a successful creation however the export ends, and the
// window is restored on every path.
bool ExportGridToExcel(const StringGrid& grid, const std::string& fileName, AutomationFactory& factory,
                       MainWindowControl& window);

// What an export did: whether the save returned without error, the reason
// when it did not, how many cells were cut to the workbook's 32,767
// characters before they were put, and the sheets the rows under the
// heading went to.
struct ExportOutcome {
    bool saved = false;
    std::string reason;
    int cutCells = 0;
    int rowsUnderHeading = 0;
    int sheets = 0;
};

// ExportGridToExcel, telling why a save failed.
ExportOutcome ExportGridToExcelWithReason(const StringGrid& grid, const std::string& fileName,
                                          AutomationFactory& factory, MainWindowControl& window);

// Exports `grid` and raises StreamError "Cannot create file <name>: <reason>"
// when the save failed.
ExportOutcome SaveGridAsWorkbook(const StringGrid& grid, const std::string& fileName, AutomationFactory& factory,
                                 MainWindowControl& window);

// The text of a note on cut cells, for a user.
std::string CutCellsNotice(int cutCells);
// What a user is told after a save that split the rows over sheets or cut
// cells ("Saved 678,000 addresses on 11 sheets"); empty when there is nothing to tell.
std::string WorkbookSaveNotice(const ExportOutcome& outcome);

}  // namespace quillmark
