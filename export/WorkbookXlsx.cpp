// Office Open XML workbooks, written by libxlsxwriter.

#include <xlsxwriter.h>

#include <string>

#include "Automation.h"
#include "Workbook.h"

namespace quillmark {

void WriteXlsxWorkbook(const WorkbookData& workbook, const std::string& fileName) {
    lxw_workbook* book = workbook_new(fileName.c_str());
    if (book == nullptr) throw AutomationError("Cannot create file " + fileName);
    bool ok = true;
    for (const SheetData& sheet : workbook.sheets) {
        lxw_worksheet* page = workbook_add_worksheet(book, EncodeUtf8(DecodeCellText(sheet.name)).c_str());
        if (page == nullptr) {
            ok = false;
            break;
        }
        for (const auto& [at, text] : sheet.cells) {
            const std::string value = EncodeUtf8(DecodeCellText(text));
            if (worksheet_write_string(page, static_cast<lxw_row_t>(at.first - 1), static_cast<lxw_col_t>(at.second - 1),
                                       value.c_str(), nullptr) != LXW_NO_ERROR)
                ok = false;
        }
    }
    const lxw_error closed = workbook_close(book);
    if (!ok || closed != LXW_NO_ERROR) throw AutomationError("Cannot create file " + fileName);
}

}  // namespace quillmark
