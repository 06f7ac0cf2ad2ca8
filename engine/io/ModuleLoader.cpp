/*
 * Builds a module's file name from the program's folder and looks up a symbol in it.
 */
#include "engine/io/ModuleLoader.h"

#include "engine/io/InstallPaths.h"
#include "platform/SharedLibrary.h"

namespace quillmark {

void* LoadModuleSymbol(const char* stem, const char* symbol, std::string& tried) {
    // Set before loading, so the caller can name the file after a failure.
    tried = ModulePath(stem);
    void* module = OpenSharedLibrary(tried);
    return module != nullptr ? SharedLibrarySymbol(module, symbol) : nullptr;
}

std::string ModuleFolder() { return ProgramFolder() + kModuleFolderFromProgram; }

std::string ModulePath(const char* stem) { return ModuleFolder() + kModulePrefix + stem + kModuleSuffix; }

}  // namespace quillmark
