#pragma once

#include <cstdio>

namespace quillmark {

// A new temporary file for reading and writing, which no other program can
// open by name and which goes when it is closed, in the folder $TMPDIR
// names (else the system's temporary folder). nullptr, errno set, on failure.
std::FILE* OpenAnonymousTempFile();

}  // namespace quillmark
