#include "Seam.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void seamNotConnected(const char* interfaceName) {
    std::fprintf(stderr, "Vellumo_3D: the %s service was used before the start-up connected it\n",
                 interfaceName);
    std::abort();
}

} // namespace platform
