#include "tests/support/HostileEscape.h"

// A Windows worker's containment is its job: there is no confinement to try.
std::vector<const char*> WaysOut() { return {}; }
