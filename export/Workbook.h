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
// holds at most 65,536 rows and 256 columns; beyond that, or when the file
// can't be written, it raises AutomationError and leaves no file behind.
void WriteXlsWorkbook(const WorkbookData& workbook, const std::string& fileName);

// Writes an Office Open XML workbook.
void WriteXlsxWorkbook(const WorkbookData& workbook, const std::string& fileName);

// The cell's bytes as Unicode code points: UTF-8 where the bytes are valid
// UTF-8, each other byte taken as the Latin-1 character of that value.
std::u32string DecodeCellText(const std::string& bytes);

// Code points as UTF-8.
std::string EncodeUtf8(const std::u32string& text);

}  // namespace quillmark
