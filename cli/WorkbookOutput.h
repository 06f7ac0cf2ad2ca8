#pragma once

#include <string>
#include <vector>

namespace quillmark::cli {

// Writes `addresses` under the heading "Email", one a row, through the same
// automation seam and server as the window's "Save to Excel". Returns a note
// for the user when cells were cut to the workbook's cell size, else nothing;
// raises StreamError with the reason when the save failed.
//
// The writer lives in a module loaded on first use (quillmark-workbook), so
// that the spreadsheet libraries cost nothing to the runs that print.
std::string WriteAddressWorkbook(const std::vector<std::string>& addresses, const std::string& fileName);

}  // namespace quillmark::cli
