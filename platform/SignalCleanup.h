#pragma once

#include <string>

namespace quillmark {

// Files that must not outlive the process when SIGINT, SIGTERM or SIGHUP ends
// it (a save's temporary file): the handler removes them and the process
// then ends as the signal would have ended it. Install once, early.
void InstallSignalCleanup();

// Registers `path` for removal on such a signal; returns a handle for
// ForgetOnSignal, or -1 when every place is taken.
int RemoveOnSignal(const std::string& path);

// The file of `handle` is the program's to keep or remove again.
void ForgetOnSignal(int handle);

}  // namespace quillmark
