// A build without libgsf (the Windows build) writes no compound documents.
#include "export/Automation.h"
#include "export/CompoundDocument.h"

namespace quillmark {

std::string CompoundDocument(const char*, const std::vector<std::uint8_t>&) {
    throw AutomationError("This build writes no Excel 97-2003 (.xls) workbooks: save as .xlsx");
}

bool WritesCompoundDocuments() { return false; }

}  // namespace quillmark
