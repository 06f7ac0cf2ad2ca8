#pragma once

#include <string>

#include "Automation.h"
#include "Seams.h"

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
// cell (r + 1, c + 1), column by column, every cell; then "SaveAs" with
// `fileName` unchanged. Returns true when the save returned without error,
// false when it raised. An error while creating the server, or in a call
// before the save, passes to the caller. The server is told "DisplayAlerts"
// false and "Quit" after a successful creation however the export ends, and
// the window is restored on every path.
bool ExportGridToExcel(const StringGrid& grid, const std::string& fileName, AutomationFactory& factory,
                       MainWindowControl& window);

}  // namespace quillmark
