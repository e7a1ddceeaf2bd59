// Test programs of the plain layers below the picture layer: every seam gets its recording double.
#include "ModelSeams.h"

void connectTestSeams() {
    platform::connectSeams(modelSeams().targets());
}
