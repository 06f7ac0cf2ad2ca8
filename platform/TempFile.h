#pragma once

#include <cstdio>

namespace quillmark {

// A new temporary file for reading and writing, which no other program can
// open by name and which goes when it is closed, in the folder $TMPDIR
// names (else the system's temporary folder). nullptr, errno set, on failure.
std::FILE* OpenAnonymousTempFile();

// From now on, temporary files are made in that folder as it is now, held
// open, so that making one needs no name (or in memory where the folder can't
// hold unnamed files). The folder's descriptor, or -1 with errno set; a folder
// that can't be held fails each temporary file with its reason.
int HoldTempFolder();

}  // namespace quillmark
