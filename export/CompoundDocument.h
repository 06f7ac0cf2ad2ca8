#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmark {

// A compound document (the container of Excel 97-2003 files) holding
// `stream` under `name`, in memory. Raises AutomationError when it can't be
// assembled, or when this build has no writer for it.
std::string CompoundDocument(const char* name, const std::vector<std::uint8_t>& stream);

// Whether this build writes compound documents, and so .xls workbooks.
bool WritesCompoundDocuments();

}  // namespace quillmark
