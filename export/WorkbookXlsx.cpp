// Office Open XML workbooks, written by libxlsxwriter.

#include <xlsxwriter.h>

#include <optional>
#include <string>
#include <string_view>

#include "engine/io/SafeFile.h"
#include "export/Workbook.h"
#include "platform/Files.h"

namespace quillmark {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The format writes control characters as _xHHHH_ and readers turn every
// such run back into its character, so a literal one in the text has its
// "_" written as _x005F_ to come back as it was.
std::string escapeLiteralEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool escapeLike = text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && isHex(text[i + 2]) &&
                                isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == '_';
        if (escapeLike)
            out += "_x005F_";
        else
            out.push_back(text[i]);
    }
    return out;
}

}  // namespace

void WriteXlsxWorkbook(const WorkbookData& workbook, const std::string& fileName) {
    SafeFileWriter file(fileName);
    lxw_workbook* book = workbook_new(file.path().c_str());
    if (book == nullptr) file.fail("the workbook could not be started");
    lxw_error failure = LXW_NO_ERROR;
    for (const SheetData& sheet : workbook.sheets) {
        lxw_worksheet* page = workbook_add_worksheet(book, EncodeUtf8(DecodeCellText(sheet.name)).c_str());
        if (page == nullptr) {
            failure = LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED;
            break;
        }
        for (const auto& [at, text] : sheet.cells) {
            if (text.empty()) continue;
            const std::string value = escapeLiteralEscapes(EncodeUtf8(DecodeCellText(text)));
            const lxw_error written =
                worksheet_write_string(page, static_cast<lxw_row_t>(at.first - 1),
                                       static_cast<lxw_col_t>(at.second - 1), value.c_str(), nullptr);
            if (written != LXW_NO_ERROR && failure == LXW_NO_ERROR) failure = written;
        }
    }
    const lxw_error closed = workbook_close(book);
    if (failure != LXW_NO_ERROR) file.fail(lxw_strerror(failure));
    if (closed != LXW_NO_ERROR) file.fail(lxw_strerror(closed));
    // The library opens the file again by its name: an empty file means it wrote elsewhere.
    const std::optional<FileStatus> written = StatusOf(file.path().c_str());
    if (!written || written->size == 0) file.fail("the workbook library could not write the file under its name");
    file.commit();
}

}  // namespace quillmark
