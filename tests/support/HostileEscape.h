#pragma once

#include <vector>

// Tries the ways out of a worker's confinement (a file opened by name, a
// socket, a new process) and names, as an address, each that worked. Where
// the system gives workers no confinement, none is tried.
std::vector<const char*> WaysOut();
