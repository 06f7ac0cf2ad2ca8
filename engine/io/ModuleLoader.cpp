#include "engine/io/ModuleLoader.h"

#include "engine/io/InstallPaths.h"
#include "platform/SharedLibrary.h"

namespace quillmark {

void* LoadModuleSymbol(const char* stem, const char* symbol, std::string& tried) {
    const std::string folder = ProgramFolder();
    const std::string fileName = std::string(kModulePrefix) + stem + kModuleSuffix;
    for (const std::string& candidate : {folder + fileName, folder + kModuleFolderFromProgram + fileName}) {
        tried = candidate;
        if (void* module = OpenSharedLibrary(candidate)) return SharedLibrarySymbol(module, symbol);
    }
    return nullptr;
}

}  // namespace quillmark
