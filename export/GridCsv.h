#pragma once

#include <string>
#include <string_view>

#include "engine/StringGrid.h"

namespace quillmark {

// One cell as the grid's CSV save writes it: double quotes doubled; an empty
// text becomes ""; a text with a comma gets each CR LF turned into 0x0B and is
// quoted; a text with a quote but no comma is quoted; any other text stays as
// it is, CR LF included.
std::string CsvCell(std::string_view text);

// The whole grid, every row from 0 to the last, cells joined with ",", each
// row ended by CR LF.
std::string GridToCsv(const StringGrid& grid);

// Writes GridToCsv(grid) to `fileName`; raises "Cannot create file %s".
void SaveGridAsCsv(const StringGrid& grid, const std::string& fileName);

}  // namespace quillmark
