#pragma once

#include <string>
#include <vector>

namespace quillmark::cli {

// Writes `addresses` under the heading "Email", one a row, through the same
// automation seam and server as the window's "Save to Excel". Returns the
// number of cells cut to the workbook's cell size; raises StreamError with
// the reason when the save failed.
int WriteAddressWorkbook(const std::vector<std::string>& addresses, const std::string& fileName);

}  // namespace quillmark::cli
