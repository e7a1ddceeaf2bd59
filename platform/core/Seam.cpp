/*
 * Reports seam wiring faults on stderr, then aborts, because both functions are declared
 * [[noreturn]] and callers dereference the pointer right after the check.
 */
#include "Seam.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void seamNotConnected(const char* interfaceName) {
    std::fprintf(stderr, "Vellumo_3D: the %s service was used before the start-up connected it\n",
                 interfaceName);
    std::abort();
}

void seamWithoutTarget(const char* interfaceName) {
    std::fprintf(stderr, "Vellumo_3D: the start-up connected no %s service\n", interfaceName);
    std::abort();
}

} // namespace platform
