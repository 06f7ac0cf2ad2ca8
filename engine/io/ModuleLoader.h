#pragma once

#include <string>

namespace quillmark {

// The entry point `symbol` of the module `fileName` (a file name, such as
// "libquillmark-workbook.so"), loaded on demand: from beside the program (a
// build tree), else from the installed program's private library folder.
// Returns nullptr, with the last place tried in `tried`, when it can't be loaded.
void* LoadModuleSymbol(const char* fileName, const char* symbol, std::string& tried);

}  // namespace quillmark
