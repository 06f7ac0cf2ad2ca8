#include "cli/WorkbookOutput.h"

#include <string>

#include "cli/WorkbookModule.h"
#include "engine/MemoryStream.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

namespace quillmark::cli {

namespace {

#ifndef _WIN32
constexpr const char* kModuleName = "libquillmark-workbook.so";
#else
constexpr const char* kModuleName = "quillmark-workbook.dll";
#endif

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

// The module's entry point: beside the program (a build tree), else in the
// installed program's private library folder.
QuillmarkWriteWorkbook loadWriter(std::string& tried) {
    const std::string folder = programFolder();
    for (const std::string& candidate : {folder + kModuleName, folder + "../lib/quillmark/modules/" + kModuleName}) {
        tried = candidate;
#ifndef _WIN32
        if (void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL))
            return reinterpret_cast<QuillmarkWriteWorkbook>(::dlsym(module, kQuillmarkWriteWorkbookSymbol));
#else
        if (HMODULE module = ::LoadLibraryA(candidate.c_str()))
            return reinterpret_cast<QuillmarkWriteWorkbook>(::GetProcAddress(module, kQuillmarkWriteWorkbookSymbol));
#endif
    }
    return nullptr;
}

}  // namespace

std::string WriteAddressWorkbook(const std::vector<std::string>& addresses, const std::string& fileName) {
    std::string tried;
    const QuillmarkWriteWorkbook write = loadWriter(tried);
    if (write == nullptr) throw StreamError(fileName, "the workbook writer " + tried + " could not be loaded");
    std::vector<const char*> texts;
    std::vector<std::size_t> lengths;
    texts.reserve(addresses.size());
    lengths.reserve(addresses.size());
    for (const std::string& address : addresses) {
        texts.push_back(address.data());
        lengths.push_back(address.size());
    }
    char message[1024] = "";
    const int cut = write(texts.data(), lengths.data(), addresses.size(), fileName.c_str(), message, sizeof message);
    if (cut < 0) throw StreamError(formatMessage(kCannotCreateFile, fileName), message);
    return cut > 0 ? message : "";
}

}  // namespace quillmark::cli
