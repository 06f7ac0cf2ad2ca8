#pragma once

#include <string>

namespace quillmark {

// The folder of the running program, with a trailing separator; empty when unknown.
std::string ProgramFolder();

// Loads the shared library `path`, kept loaded until the process ends;
// nullptr when it can't be loaded.
void* OpenSharedLibrary(const std::string& path);

// The file name of the system library `stem` ("libpsl") at ABI `version`,
// as this system names it: "libpsl.so.5", "libpsl-5.dll".
std::string SystemLibraryName(const std::string& stem, int version);

// The address of `symbol` in a library OpenSharedLibrary gave; nullptr when absent.
void* SharedLibrarySymbol(void* library, const char* symbol);

}  // namespace quillmark
