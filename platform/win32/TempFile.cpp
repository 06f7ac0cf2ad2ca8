#include "platform/TempFile.h"

#include <windows.h>

#include <cerrno>

#include "platform/win32/Wide.h"

namespace quillmark {

// The C library's tmpfile() writes to the root of the drive, which a user
// may not: the file goes to the user's temporary folder, deleted when closed.
std::FILE* OpenAnonymousTempFile() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || ::GetTempFileNameW(folder, L"qmk", 0, name) == 0) return nullptr;
    std::FILE* file = ::_wfopen(name, L"w+bTD");
    if (file == nullptr) ::DeleteFileW(name);
    return file;
}

// Only confined workers hold the folder; there are none here.
int HoldTempFolder() {
    errno = ENOSYS;
    return -1;
}

}  // namespace quillmark
