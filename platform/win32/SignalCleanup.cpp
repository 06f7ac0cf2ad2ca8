#include "platform/SignalCleanup.h"

namespace quillmark {

// Windows ends a console program on Ctrl-C without running C signal
// handlers to completion; its temporary files are left to the next save,
// which picks a new name.
void InstallSignalCleanup() {}

int RemoveOnSignal(const std::string&) { return -1; }

void ForgetOnSignal(int) {}

}  // namespace quillmark
