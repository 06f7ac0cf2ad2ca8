#pragma once

#include <string>
#include <string_view>

#include "engine/StringGrid.h"

namespace quillmark {

// The grid as an HTML table fragment: a style block with one class per
// distinct cell look (".c0" the heading row, ".c1" the other rows), then one
// table row per grid row. Cell text is escaped ("&", "<", ">", '"'); each CR
// becomes "<br>"; an empty or all-blank cell becomes "&nbsp;". No document
// tags are written around it.
std::string GridToHtml(const StringGrid& grid);

// Writes GridToHtml(grid) to `fileName`; raises "Cannot Create file <name>".
void SaveGridAsHtml(const StringGrid& grid, const std::string& fileName);

}  // namespace quillmark
