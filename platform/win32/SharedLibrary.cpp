/*
 * Finds the program's own folder, and loads libraries and their symbols by name. Failure gives an
 * empty string or null.
 */
#include "platform/SharedLibrary.h"

#include <windows.h>

#include <string>

#include "platform/win32/Wide.h"

namespace quillmark {

std::string ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A name that doesn't fit is cut and the returned length equals the buffer size, so the
        // buffer doubles, from 260 to 520 and on, until there is room.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // The last backslash is kept, so a file name can be appended directly.
    return Utf8(path.substr(0, path.find_last_of(L'\\') + 1));
}

void* OpenSharedLibrary(const std::string& path) {
    // LoadLibraryExW wants backslashes in a path, and the test below looks for them alone.
    std::wstring name = SystemName(path);
    for (wchar_t& c : name)
        if (c == L'/') c = L'\\';
    // A module's own libraries are looked for in its folder first.
    const DWORD flags = name.find(L'\\') != std::wstring::npos ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    return ::LoadLibraryExW(name.c_str(), nullptr, flags);
}

std::string SystemLibraryName(const std::string& stem, int version) {
    return stem + "-" + std::to_string(version) + ".dll";
}

void* SharedLibrarySymbol(void* library, const char* symbol) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), symbol));
}

}  // namespace quillmark
