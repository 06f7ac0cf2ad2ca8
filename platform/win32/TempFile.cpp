#include "platform/TempFile.h"

namespace quillmark {

// The C library's temporary files already go to the user's temporary folder
// and are deleted when closed.
std::FILE* OpenAnonymousTempFile() { return std::tmpfile(); }

}  // namespace quillmark
