// The attach engine and the warp on arbitrary points and attach blocks: no undefined behaviour, no
// out-of-range raster access, whatever the points (coincident, collinear, huge, NaN).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AttachEngine.h"
#include "AttachPoints.h"
#include "Document.h"
#include "FuzzSeams.h"
#include "LinearSolver.h"
#include "State.h"
#include "Warp.h"

namespace {

// Hands out the fuzz bytes front to back. Each read checks n first and moves p and n together;
// once the bytes run out every read gives 0, so callers need no length checks.
struct Input {
    const uint8_t* p;
    size_t n;
    // Small coordinates most of the time (so that warps stay small), raw doubles now and then.
    double coordinate() {
        if (n < 1) return 0;
        const uint8_t kind = *p++;
        --n;
        // About one kind byte in eight takes the next eight bytes as they are, which lets in NaN,
        // infinities and huge values. With fewer than eight left it falls through to the short
        // form.
        if ((kind & 7) == 7 && n >= 8) {
            double d;
            std::memcpy(&d, p, 8);
            p += 8;
            n -= 8;
            return d;
        }
        if (n < 2) return kind;
        const int16_t v = static_cast<int16_t>(p[0] | (p[1] << 8));
        p += 2;
        n -= 2;
        // Sixteenths around 1000, from -1048 to just under 3048: bytes 0x10 0x00 give v = 16 and
        // so 1001.
        return 1000 + v / 16.0;
    }
    uint8_t byte() {
        if (n < 1) return 0;
        --n;
        return *p++;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        theDocument().OnNewDocument();
        return true;
    }();
    (void)started;
    theDocument().OnNewDocument();
    CAttaccoDinamicoDlg engine;
    Input in{data, size};
    const uint8_t flags = in.byte();

    // The size test guarantees a whole block behind the flag byte. ReadAttachState gets a bare
    // pointer and cannot advance the input, so p and n are moved past the block by hand.
    if ((flags & 0x80) && size >= 1 + kAttachBlockSize) {
        // A stored attach block, then mapping through its tables.
        engine.ReadAttachState(data + 1);
        in.p = data + 1 + kAttachBlockSize;
        in.n = size - 1 - kAttachBlockSize;
    } else {
        for (int i = 1; i <= 5; ++i) {
            // Separate declarators are evaluated in order, so x always takes its bytes before y
            // and a saved input replays the same way.
            const double x = in.coordinate(), y = in.coordinate();
            storeOriginAttachPoint(static_cast<int16_t>(i), &x, &y);
        }
        for (int i = 1; i <= 5; ++i) {
            const double x = in.coordinate(), y = in.coordinate();
            engine.SetDestinationPoint(static_cast<int16_t>(i), &x, &y);
        }
        attachState.attachMode = flags & 3;
    }
    // Set after either branch and before the transform is computed, so this flag also applies over
    // a stored block.
    attachState.perspectiveTransform = (flags >> 2) & 1;
    engine.ComputeAttachTransform();
    for (int k = 0; k < 4; ++k) {
        double x = in.coordinate(), y = in.coordinate();
        engine.TransformPoint(&x, &y);
        double qx = x, qy = y;
        transformPointByQuad(&qx, &qy);
    }

    // A small picture warped by the map.
    elemento picture;
    picture.setType(typeBitmap);
    picture.setX(in.coordinate());
    picture.setY(in.coordinate());
    picture.setF64(off::pictureWidth, in.byte());
    picture.setF64(off::pictureHeight, in.byte());
    attachState.clipMode = (flags >> 3) & 3;
    WarpState& w = warpState();
    w.outputPixelsPerPoint = 1 + (in.byte() & 7);
    int32_t clip = 0;
    if (flags & 0x20) {
        // A clip polygon of three to six points.
        const int count = 3 + in.byte() % 4;
        // Element numbers count from 1, so clip = 3 names index 2, the header. With count 4 the
        // list has 7 slots, indexes 2 to 5 hold the polygon, the header counts 3 vertices and
        // elementCount is 6.
        drawing.elementList.resize(3 + count);
        for (int k = 0; k < count; ++k) {
            elemento& e = drawing.elementList[2 + k];
            e.setType(k == 0 ? typePolygonHeader : typePolygonVertex);
            e.setX(in.coordinate());
            e.setY(in.coordinate());
            if (k == 0)
                e.setVertexCount(static_cast<int16_t>(count - 1));
            else
                e.setI32(off::vertexNumber, k);
        }
        drawing.elementCount = 2 + count;
        clip = 3;
    }
    if (!computeAttachWarpBounds(picture, clip)) return 0;
    int32_t rect[4], resultSize[2];
    computeWarpRasterSizes(clip != 0, rect, resultSize);
    // Widened before multiplying, since two large int32 sides would overflow.
    const int64_t sourcePixels = int64_t(w.warpSourceSize[0]) * w.warpSourceSize[1];
    const int64_t outputPixels = int64_t(w.warpOutputSize[0]) * w.warpOutputSize[1];
    if (w.warpSourceSize[0] <= 0 || w.warpSourceSize[1] <= 0 || sourcePixels > 200000 ||
        outputPixels > 200000)
        return 0;
    WarpRaster pictureRaster(3, 2, 0x123456);
    WarpRaster source(w.warpSourceSize[0], w.warpSourceSize[1]);
    // Fills the source raster from the 3 by 2 picture; it must come before the warp, which reads
    // that raster.
    drawPictureInto(pictureRaster, source, rect);
    WarpRaster work(w.warpOutputSize[0], w.warpOutputSize[1]);
    warpImageForward(0, clip != 0, source, work, (flags & 0x40) ? 3 : 1);
    return 0;
}
