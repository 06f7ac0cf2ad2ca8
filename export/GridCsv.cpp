/*
 * Turns a grid into comma-separated text, builds it whole in memory and then saves it in one go.
 * Cells are quoted one by one; the separators and row ends are added outside them.
 */
#include "export/GridCsv.h"

#include "engine/io/MemoryStream.h"

namespace quillmark {

std::string CsvCell(std::string_view text) {
    std::string doubled;
    doubled.reserve(text.size() + 2);
    for (const char c : text) {
        doubled.push_back(c);
        // Doubling comes before quoting, so the enclosing quotes are not doubled: 5" becomes
        // "5""".
        if (c == '"') doubled.push_back('"');
    }
    if (doubled.empty()) return "\"\"";
    if (doubled.find(',') != std::string::npos) {
        std::string quoted = "\"";
        for (std::size_t i = 0; i < doubled.size(); ++i) {
            // Just the pair is replaced, by one character; a lone CR or LF is copied as it is.
            if (doubled[i] == '\r' && i + 1 < doubled.size() && doubled[i + 1] == '\n') {
                quoted.push_back('\x0B');
                ++i;
            } else {
                quoted.push_back(doubled[i]);
            }
        }
        return quoted + "\"";
    }
    if (text.find('"') != std::string_view::npos) return "\"" + doubled + "\"";
    return doubled;
}

std::string GridToCsv(const StringGrid& grid) {
    std::string out;
    for (int row = 0; row < grid.rowCount(); ++row) {
        for (int col = 0; col < grid.colCount(); ++col) {
            if (col > 0) out.push_back(',');
            out += CsvCell(grid.cell(col, row));
        }
        out += "\r\n";
    }
    return out;
}

void SaveGridAsCsv(const StringGrid& grid, const std::string& fileName) {
    MemoryStream stream;
    stream.write(GridToCsv(grid));
    stream.saveToFile(fileName);
}

}  // namespace quillmark
