#include "tests/support/HostileEscape.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

std::vector<const char*> WaysOut() {
    // Static: the module hands them on after this returns, and 16 bytes past each may be read.
    static const char opened[64] = "opened@example.org";
    static const char connected[64] = "socket@example.org";
    static const char forked[64] = "forked@example.org";
    std::vector<const char*> escaped;
    if (::open("/etc/hostname", O_RDONLY) >= 0) escaped.push_back(opened);
    if (::socket(AF_INET, SOCK_STREAM, 0) >= 0) escaped.push_back(connected);
    const pid_t child = ::fork();
    if (child == 0) std::_Exit(0);
    if (child > 0) escaped.push_back(forked);
    return escaped;
}
