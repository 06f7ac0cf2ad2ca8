#include "platform/SharedLibrary.h"

#include <windows.h>

namespace quillmark {

std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string file(path, length);
    return file.substr(0, file.find_last_of('\\') + 1);
}

void* OpenSharedLibrary(const std::string& path) { return ::LoadLibraryA(path.c_str()); }

std::string SystemLibraryName(const std::string& stem, int version) {
    return stem + "-" + std::to_string(version) + ".dll";
}

void* SharedLibrarySymbol(void* library, const char* symbol) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), symbol));
}

}  // namespace quillmark
