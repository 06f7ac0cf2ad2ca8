#pragma once

#include <string>

namespace quillmark {

// The folder of the running program, with a trailing separator; empty when unknown.
std::string ProgramFolder();

// Loads the shared library `path`, kept loaded until the process ends;
// nullptr when it can't be loaded.
void* OpenSharedLibrary(const std::string& path);

// The address of `symbol` in a library OpenSharedLibrary gave; nullptr when absent.
void* SharedLibrarySymbol(void* library, const char* symbol);

}  // namespace quillmark
