#include "engine/io/ModuleLoader.h"

#include "engine/io/InstallPaths.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

namespace quillmark {

namespace {

// The folder of the running program, with a trailing separator.
std::string programFolder() {
#ifndef _WIN32
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) return {};
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.find_last_of('/') + 1);
#else
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1);
#endif
}

}  // namespace

void* LoadModuleSymbol(const char* fileName, const char* symbol, std::string& tried) {
    const std::string folder = programFolder();
    for (const std::string& candidate : {folder + fileName, folder + kModuleFolderFromProgram + fileName}) {
        tried = candidate;
#ifndef _WIN32
        if (void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return ::dlsym(module, symbol);
#else
        if (HMODULE module = ::LoadLibraryA(candidate.c_str()))
            return reinterpret_cast<void*>(::GetProcAddress(module, symbol));
#endif
    }
    return nullptr;
}

}  // namespace quillmark
