#pragma once

#include <string>

namespace quillmark {

// The entry point `symbol` of the module `stem` ("quillmark-workbook", named
// as the platform names modules: "libquillmark-workbook.so"), loaded on demand: from beside the program (a
// build tree), else from the installed program's private library folder.
// Returns nullptr, with the last place tried in `tried`, when it can't be loaded.
void* LoadModuleSymbol(const char* stem, const char* symbol, std::string& tried);

}  // namespace quillmark
