#pragma once

#include "export/Automation.h"

namespace quillmark {

// A spreadsheet automation server of our own. It answers "Excel.Application"
// and the members the workbook export uses: Visible, Workbooks, Add,
// WorkSheets, Name, Cells, SaveAs, DisplayAlerts and Quit. "SaveAs" writes an
// Excel 97-2003 workbook when the name ends in ".xls" (any case), an Office
// Open XML workbook otherwise.
class SpreadsheetServer final : public AutomationFactory {
public:
    std::shared_ptr<AutomationObject> create(std::string_view programmaticId) override;
};

}  // namespace quillmark
