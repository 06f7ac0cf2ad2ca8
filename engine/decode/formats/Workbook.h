#pragma once

#include <string>
#include <string_view>

#include "engine/decode/walk/Walker.h"

namespace quillmark::decode {

// Whether a compound file's stream named `name` holds an Excel workbook's
// records (BIFF): "Workbook" (Excel 97-2003) or "Book" (Excel 5 and 95).
bool IsWorkbookStream(std::string_view name);

// Scans an Excel workbook stream, `depth` containers deep, as `place`. The
// strings of its shared-string table, joined across the CONTINUE records that
// cut them, are walked as decoded text at `place`; the stream's other bytes
// (every other record, each string's header, the record headers and flags
// between its pieces) are scanned as themselves. A stream that does not
// start with a BOF record is walked as it is.
void ScanWorkbook(Walker& walker, Pull& stream, const std::string& place, unsigned depth);

}  // namespace quillmark::decode
