#include "engine/io/ModuleLoader.h"

#include "engine/io/InstallPaths.h"
#include "platform/SharedLibrary.h"

namespace quillmark {

void* LoadModuleSymbol(const char* stem, const char* symbol, std::string& tried) {
    tried = ProgramFolder() + kModuleFolderFromProgram + kModulePrefix + stem + kModuleSuffix;
    void* module = OpenSharedLibrary(tried);
    return module != nullptr ? SharedLibrarySymbol(module, symbol) : nullptr;
}

}  // namespace quillmark
