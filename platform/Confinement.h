#pragma once

namespace quillmark {

// Whether this system confines workers (where it doesn't, a worker's
// containment is what WorkerProcess gives: a job on Windows).
extern const bool kConfinesWorkers;

// Confines the calling process, for good, to what a decoder worker needs once
// it is set up: reading, writing, seeking and closing the descriptors it
// holds, sending and receiving on them, pipes of its own, memory, time, signals to itself, new
// threads, unnamed temporary files in the folder `tempFolder` (a descriptor)
// or in memory, and ending. Anything else (opening a path, a socket, running
// a program, a new process) fails with EACCES. False, errno set, when the
// system can't confine a process.
bool ConfineToDescriptors(int tempFolder);

}  // namespace quillmark
