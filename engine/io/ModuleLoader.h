#pragma once

#include <string>

namespace quillmark {

// The entry point `symbol` of the module `stem` ("quillmark-workbook", named
// as the platform names modules: "libquillmark-workbook.so"), loaded on
// demand from the modules' folder beside the program's own, where both the
// build tree and the install put it. Returns nullptr, with the file tried in
// `tried`, when it can't be loaded.
void* LoadModuleSymbol(const char* stem, const char* symbol, std::string& tried);

// The modules' folder, with a trailing separator, and the file of module `stem` in it.
std::string ModuleFolder();
std::string ModulePath(const char* stem);

}  // namespace quillmark
