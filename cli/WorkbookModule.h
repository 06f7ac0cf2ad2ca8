#pragma once

// The C interface of the workbook module that quillmark-scan loads on demand.

#include <cstddef>

extern "C" {

// Writes the workbook of `count` addresses to `fileName`. Returns the number
// of cells cut to the workbook's cell size, with a note for the user in
// `message`, or -1 when the save failed, with the reason in `message` (cut to
// `messageSize` bytes, NUL-terminated).
using QuillmarkWriteWorkbook = int (*)(const char* const* addresses, const std::size_t* lengths, std::size_t count,
                                       const char* fileName, char* message, std::size_t messageSize);

inline constexpr const char* kQuillmarkWriteWorkbookSymbol = "quillmark_write_address_workbook";
}
