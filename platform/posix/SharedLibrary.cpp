/*
 * Finds the running program's folder and wraps the dynamic loader for opening libraries and
 * looking up symbols.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

namespace quillmark {

std::string ProgramFolder() {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) return {};
    path.resize(static_cast<std::size_t>(length));
    // Keeps the final slash, so "/opt/app/tool" gives "/opt/app/" and a file name can be appended
    // directly.
    return path.substr(0, path.find_last_of('/') + 1);
}

void* OpenSharedLibrary(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

std::string SystemLibraryName(const std::string& stem, int version) { return stem + ".so." + std::to_string(version); }

void* SharedLibrarySymbol(void* library, const char* symbol) { return ::dlsym(library, symbol); }

}  // namespace quillmark
