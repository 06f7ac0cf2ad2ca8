#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quillmark {

// Cell texts of one sheet by 1-based (row, column), as the server received them.
struct SheetData {
    std::string name;
    std::map<std::pair<int, int>, std::string> cells;
};

struct WorkbookData {
    std::vector<SheetData> sheets;
};

// Writes an Excel 97-2003 workbook (BIFF8 in a compound document). A sheet
// holds at most 65,536 rows and 256 columns, empty cells not counted; beyond
// that it raises AutomationError with the reason.
void WriteXlsWorkbook(const WorkbookData& workbook, const std::string& fileName);

// Writes an Office Open XML workbook. Text that looks like the format's own
// _xHHHH_ escape is written so that readers show it as it was.
void WriteXlsxWorkbook(const WorkbookData& workbook, const std::string& fileName);

// Whether a file name asks for the .xls format (any case); else .xlsx.
bool IsXlsFileName(const std::string& fileName);

// The rows one sheet of the format that `fileName` asks for holds.
int RowsPerSheet(const std::string& fileName);

// Both writers go through the safe writer (SafeFile.h): when they fail, the
// old file stays as it was, or no file is left.

// The most UTF-16 code units a workbook cell holds.
inline constexpr std::size_t kMaxCellUnits = 32767;

// Cuts `text` to kMaxCellUnits code units (as DecodeCellText reads it),
// never inside a character; true when it was longer.
bool CutToCellLimit(std::string& text);

// The cell's bytes as Unicode code points: UTF-8 where the bytes are valid
// UTF-8, each other byte taken as the Latin-1 character of that value.
std::u32string DecodeCellText(const std::string& bytes);

// Code points as UTF-8.
std::string EncodeUtf8(const std::u32string& text);

}  // namespace quillmark
