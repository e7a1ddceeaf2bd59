/*
 * Rotates, rescales and lens-corrects the metafile and bitmap pictures of the drawing. Rotation
 * and lens correction share one path: the picture is drawn into a source raster, target pixels are
 * looked up in it by inverse mapping (a zero angle skips this), and the result goes to the picture
 * store as a packed DIB whose handle an element then holds. Scaling changes the sheet size and
 * touches no pixels. Settings come from the shared attachState, and the entry points check the
 * element number before the unguarded workers run.
 */
#include "PictureTransforms.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "DibSection.h"
#include "ElementBuilder.h"
#include "Frame.h"
#include "ImageWarp.h"
#include "Pictures.h"
#include "Progress.h"
#include "Services.h"
#include "State.h"
#include "Undo.h"

namespace {

bool isPicture(int32_t type) {
    return type == typeMetafile || type == typeBitmap;
}

int bitsForColours(int colours) {
    static const int bits[4] = {1, 8, 16, 32};
    return bits[std::clamp(colours, 0, 3)];
}

void reportRow(int32_t j, int32_t height) {
    showTransformProgress(static_cast<int16_t>(roundToInt(j * 100.0 / std::max(height, 1))));
}

// A new bitmap picture made from `raster`, its handle in the store; 0 when it cannot be made.
uint32_t storeRaster(const WarpRaster& raster, int bits, double dpi) {
    // A nonzero handle is the caller's to place in an element or release; otherwise the bitmap
    // stays in the store unreferenced.
    std::unique_ptr<imaging::CDIBSectionLite> dib = rasterToDib(raster, bits, dpi);
    if (!dib) return 0;
    return pictureStore().add(Picture{PictureKind::packedDib, dib->releasePacked()});
}

} // namespace

// ---- Rotation ----

int64_t rotationPixels(double cm, int dpi) {
    // Whole points come first, then pixels, both cut towards zero: 10 cm at 300 dpi is 280 points,
    // and 84000 / 72 gives 1166 pixels.
    const double points = std::trunc(cm * 28.0);
    // Tested before the cast, which is undefined for NaN or infinity; rotateUnguarded refuses the
    // 0.
    if (!std::isfinite(points) || std::fabs(points) > 1e12) return 0;
    return static_cast<int64_t>(points) * dpi / 72;
}

// Turns the corners of a W x H box about its origin, angle in radians, and takes the box around
// them. minX and minY may be negative; rotatePixelsInverse needs them to map back. For 100 x 50
// and a quarter turn, x runs from -50 to 0 and y from 0 to 100: a 50 x 100 frame.
RotatedFrame rotatedFrame(int32_t W, int32_t H, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double xs[4] = {0, std::trunc(-H * s), std::trunc(W * c - H * s), std::trunc(W * c)};
    const double ys[4] = {0, std::trunc(H * c), std::trunc(H * c + W * s), std::trunc(W * s)};
    const double minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
    const double minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
    RotatedFrame f;
    f.minX = static_cast<int32_t>(minX);
    f.minY = static_cast<int32_t>(minY);
    f.width = static_cast<int64_t>(maxX - minX);
    f.height = static_cast<int64_t>(maxY - minY);
    return f;
}

// Walks the target rather than the source, so turning leaves no holes. Each pixel centre is turned
// back by the angle and the source pixel it lands in is copied unblended; a miss leaves work's
// pixel as it was. In rotatedFrame's example, target (0, 0) has its centre at (-49.5, 0.5) and
// reads source (0, 49).
void rotatePixelsInverse(const WarpRaster& source, double angle, const RotatedFrame& frame,
                         WarpRaster& work) {
    const double c = std::cos(angle), s = std::sin(angle);
    const int32_t W = source.width, H = source.height;
    for (int32_t j = 0; j < work.height; ++j) {
        const double Y = frame.minY + j + 0.5;
        uint32_t* out = work.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(work.width);
        for (int32_t i = 0; i < work.width; ++i) {
            const double X = frame.minX + i + 0.5;
            const double fx = std::floor(X * c + Y * s), fy = std::floor(Y * c - X * s);
            if (fx >= 0 && fx < W && fy >= 0 && fy < H)
                out[i] = source.at(static_cast<int32_t>(fx), static_cast<int32_t>(fy));
        }
        reportRow(j + 1, work.height);
    }
}

// The same extents as rotatedFrame but untruncated, so the sheet size does not inherit pixel
// rounding. The reversed sign of the angle does not matter: the width is |a cos| + |b sin| either
// way.
void rotatedSheetSize(double a, double b, double angle, double& width, double& height) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double xs[4] = {0, b * s, a * c + b * s, a * c};
    const double ys[4] = {0, b * c, b * c - a * s, -a * s};
    width = *std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4);
    height = *std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4);
}

namespace {

// No element is written until the new bitmap has its handle, so a false return leaves the picture
// as it was.
bool rotateUnguarded(int32_t number) {
    AttachState& at = attachState;
    elemento picture = drawing.elementList.element(static_cast<size_t>(number));
    const double unit = drawing.unitFactor;
    if (!(unit > 0)) return false;
    const double widthCm = picture.f64(off::pictureWidth) / unit * 100;
    const double heightCm = picture.f64(off::pictureHeight) / unit * 100;
    const int dpi = at.rotationResolution;
    const int64_t W = rotationPixels(widthCm, dpi), H = rotationPixels(heightCm, dpi);
    if (W <= 0 || H <= 0 || W * H > kMaxWarpPixels) return false;
    const double angle = at.rotationAngle;
    RotatedFrame frame{0, 0, W, H};
    if (angle != 0.0) frame = rotatedFrame(static_cast<int32_t>(W), static_cast<int32_t>(H), angle);
    // Truncated corners can collapse a tiny picture: 1 x 1 turned by 45 degrees gets a frame 0
    // wide. A turned frame can also outgrow W x H, hence the second limit test.
    if (frame.width <= 0 || frame.height <= 0 || frame.width * frame.height > kMaxWarpPixels) return false;

    WarpRaster result;
    {
        // The source has its own block so that its memory is freed before storeRaster builds the
        // DIB.
        WarpRaster source(static_cast<int32_t>(W), static_cast<int32_t>(H));
        const int32_t rect[4] = {0, 0, source.width, source.height};
        if (!pictureSourceDrawer(picture)(source, rect)) return false;
        if (angle == 0.0) {
            result = std::move(source);
        } else {
            result = WarpRaster(static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height));
            rotatePixelsInverse(source, angle, frame, result);
        }
    }
    double newWidth = widthCm, newHeight = heightCm;
    if (angle != 0.0) rotatedSheetSize(widthCm, heightCm, angle, newWidth, newHeight);
    const uint32_t handle = storeRaster(result, bitsForColours(at.rotationColourDepth), dpi);
    if (!handle) return false;
    const double width = newWidth * unit / 100, height = newHeight * unit / 100;
    const int16_t pw =
        static_cast<int16_t>(std::clamp<int64_t>(int64_t(result.width) * 72 / std::max(dpi, 1), 0, 32767));
    const int16_t ph =
        static_cast<int16_t>(std::clamp<int64_t>(int64_t(result.height) * 72 / std::max(dpi, 1), 0, 32767));
    if (at.rotationFlag) {
        elemento& e = drawing.elementList.element(static_cast<size_t>(number));
        // The type decides which field holds the live handle, so this is read before the fields
        // change; the release waits until the element refers to the new bitmap.
        const uint32_t old = e.type() == typeBitmap ? e.u32(off::bitmapHandle) : e.u32(off::metafileHandle);
        e.setU32(off::bitmapHandle, handle);
        e.setU32(off::metafileHandle, 0);
        e.setType(typeBitmap);
        e.setF64(off::pictureWidth, width);
        e.setF64(off::pictureHeight, height);
        e.setI16(off::pixelWidth, pw);
        e.setI16(off::pixelHeight, ph);
        pictureStore().release(old);
    } else {
        if (drawing.elementCount >= drawing.elementCapacity) {
            // No element will take the handle, so it is released; returning true keeps
            // rotateSelectedPicture from showing message 180.
            pictureStore().release(handle);
            return true; // a full store takes no new element; nothing else changes
        }
        elemento& slot = preparePictureSlot();
        slot.setU32(off::bitmapHandle, handle);
        slot.setU32(off::metafileHandle, 0);
        slot.setU32(off::drawMode, at.rotationDrawMode);
        slot.setI16(off::pixelWidth, pw);
        slot.setI16(off::pixelHeight, ph);
        drawing.copyPreviousElement = 1;
        addElement(typeBitmap, static_cast<int32_t>(at.rotationDrawMode), picture.x(), picture.y(), 0.0,
                   width, height, 0, 1, drawing.currentColor, 1);
        drawing.copyPreviousElement = 0;
    }
    documentWindow()->invalidateView();
    return true;
}

} // namespace

bool rotateSelectedPicture(int32_t number) {
    if (number < 3 || number > drawing.elementCount ||
        !isPicture(drawing.elementList.element(static_cast<size_t>(number)).type()))
        return false;
    bool done = false;
    try {
        done = rotateUnguarded(number);
    } catch (const std::bad_alloc&) {
        done = false;
    }
    if (!done) platform::messageBox(180);
    return done;
}

// ---- Scaling ----

bool scaleFactorsUsable(double fx, double fy) {
    // scalePicture applies its factors untested, so this check has to come before it.
    if (std::isfinite(fx) && std::isfinite(fy) && fx > 0 && fy > 0) return true;
    platform::messageBox("The scale coefficients must be numbers greater than 0.");
    return false;
}

// Multiplies the sheet size and leaves the record's pixel size alone. The factors and number kept
// beside the undo kind are enough to reverse it: 200 * 1.5 = 300, 300 / 1.5 = 200.
void scalePicture(int32_t number, double fx, double fy) {
    if (number < 3 || number > drawing.elementCount) return;
    elemento& e = drawing.elementList.element(static_cast<size_t>(number));
    attachState.imageScaleX = fx;
    attachState.imageScaleY = fy;
    e.setF64(off::pictureWidth, e.f64(off::pictureWidth) * fx);
    e.setF64(off::pictureHeight, e.f64(off::pictureHeight) * fy);
    drawing.scaledImageIndex = number;
    documentWindow()->invalidateView();
    setUndoKind(UndoKind::scaleImage);
}

// ---- Lens correction ----

int16_t opticalDisplacement(int16_t a, int16_t b, int16_t h, const double* k) {
    // The result is the distance from the centre at which to read the source for a target pixel at
    // distance b; a is its offset on the other axis and h the half size there. The pull is
    // strongest on the centre line and fades out at the edge: with b = 100 and k = 20, a = 0 gives
    // 80, a = h / 2 gives 85, a = h gives 100. A one-pixel side makes h 0.
    if (h == 0) return b;
    const int32_t a2 = int32_t(a) * a, h2 = int32_t(h) * h;
    return static_cast<int16_t>(roundToInt((1 - (1 - static_cast<double>(a2) / h2) * *k / 100) * b));
}

// k[0] and k[1] act left and right of the middle column, k[2] and k[3] on the rows before and
// after the middle one. Both sides must fit 16 bits, as the distances are cast. With W = 400 and
// k[0] = 10, column 100 of the middle row has distance 100, pulled to 90, and reads source column
// 110.
void correctOpticalDistortion(const WarpRaster& source, WarpRaster& work, const double k[4]) {
    const int32_t W = work.width, H = work.height;
    const int32_t cx = W / 2, cy = H / 2;
    // The x pull depends on the row only and the y pull on the column only: each is worked out once.
    std::vector<int32_t> sxOf(static_cast<size_t>(W)), syOf(static_cast<size_t>(W));
    for (int32_t j = 0; j < H; ++j) {
        const auto a = static_cast<int16_t>(j - cy);
        for (int32_t i = 0; i < W; ++i)
            sxOf[static_cast<size_t>(i)] = i < cx ? cx - opticalDisplacement(a, static_cast<int16_t>(cx - i),
                                                                             static_cast<int16_t>(cy), &k[0])
                                                  : cx + opticalDisplacement(a, static_cast<int16_t>(i - cx),
                                                                             static_cast<int16_t>(cy), &k[1]);
        uint32_t* out = work.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(W);
        for (int32_t i = 0; i < W; ++i) {
            const auto a2 = static_cast<int16_t>(i - cx);
            const int32_t sy = j < cy ? cy - opticalDisplacement(a2, static_cast<int16_t>(cy - j),
                                                                 static_cast<int16_t>(cx), &k[2])
                                      : cy + opticalDisplacement(a2, static_cast<int16_t>(j - cy),
                                                                 static_cast<int16_t>(cx), &k[3]);
            const int32_t sx = sxOf[static_cast<size_t>(i)];
            if (sx >= 0 && sx < source.width && sy >= 0 && sy < source.height) out[i] = source.at(sx, sy);
        }
        reportRow(j, source.height);
    }
}

// An empty string means the set is usable. Sets count from 1, and both limits are tested before
// indexing.
std::string lensSetProblem(int set) {
    const AttachState& at = attachState;
    if (set < 1 || set > at.lensSetCount || static_cast<size_t>(set) > at.lensSets.size())
        return "Error: no lens set " + std::to_string(set) + ".";
    const parametriOttica& p = at.lensSets[static_cast<size_t>(set - 1)];
    for (double v : p.k)
        if (!std::isfinite(v) || std::fabs(v) > 200)
            return "Error: the lens set \"" + p.name +
                   "\" has a coefficient outside -200..200. Correct it in the lens parameters.";
    return {};
}

namespace {

// Relies on runOpticalCorrection having checked the element and currentLensSet, which indexes
// lensSets here without another test.
bool opticalUnguarded(int32_t number) {
    AttachState& at = attachState;
    const elemento picture = drawing.elementList.element(static_cast<size_t>(number));
    const double ppp = at.outputResolution / 72, sup = drawing.sheetUnitsPerPoint;
    WarpState& w = warpState();
    // computeOpticalGeometry: the picture's box, the result's pixels at the resolution.
    w.warpSourceBox = {picture.x(), picture.y(), picture.x() + picture.f64(off::pictureWidth),
                       picture.y() + picture.f64(off::pictureHeight)};
    const double ow = std::trunc(w.warpSourceBox.width() / sup * ppp),
                 oh = std::trunc(w.warpSourceBox.height() / sup * ppp);
    // The negated form also refuses NaN. The 32767 limit serves the 16-bit distances in
    // correctOpticalDistortion, and the casts below depend on this test.
    if (!(ow >= 1 && oh >= 1) || ow * oh > double(kMaxWarpPixels) || ow > 32767 || oh > 32767) return false;
    w.warpOutputSize[0] = static_cast<int32_t>(ow);
    w.warpOutputSize[1] = static_cast<int32_t>(oh);
    w.warpSamplingFactor = ppp;
    w.warpSourceSize[0] = w.warpOutputSize[0];
    w.warpSourceSize[1] = w.warpOutputSize[1];
    // Points are derived from the truncated pixels, so a fraction can be lost: 500.8 points at ppp
    // = 2 become 1001 pixels, then 500 points.
    const int32_t resultW = static_cast<int32_t>(w.warpOutputSize[0] / ppp);
    const int32_t resultH = static_cast<int32_t>(w.warpOutputSize[1] / ppp);

    WarpRaster work(w.warpOutputSize[0], w.warpOutputSize[1]);
    {
        WarpRaster source(w.warpSourceSize[0], w.warpSourceSize[1]);
        const int32_t rect[4] = {0, 0, source.width, source.height};
        if (!pictureSourceDrawer(picture)(source, rect)) return false;
        correctOpticalDistortion(source, work, at.lensSets[static_cast<size_t>(at.currentLensSet - 1)].k);
    }
    const int bits =
        at.outputBitCount == 1 || at.outputBitCount == 8 || at.outputBitCount == 16 ? at.outputBitCount : 32;
    const uint32_t handle = storeRaster(work, bits, at.outputResolution);
    // Comes before the handle test, so the undo kind is reset even when storing fails.
    setUndoKind(UndoKind::none);
    if (!handle) return false;
    if (drawing.elementCount >= drawing.elementCapacity) {
        pictureStore().release(handle);
        return true;
    }
    const int32_t drawMode = at.transparencyChoice == 1 ? 0 : at.transparencyChoice == 2 ? 1 : 2;
    elemento& slot = preparePictureSlot();
    slot.setU32(off::bitmapHandle, handle);
    slot.setU32(off::metafileHandle, 0);
    slot.setU32(off::drawMode, static_cast<uint32_t>(drawMode));
    slot.setI16(off::pixelWidth, static_cast<int16_t>(std::clamp(resultW, 0, 32767)));
    slot.setI16(off::pixelHeight, static_cast<int16_t>(std::clamp(resultH, 0, 32767)));
    drawing.copyPreviousElement = 1;
    addElement(typeBitmap, drawMode, w.warpSourceBox.minX, w.warpSourceBox.minY, interaction.currentPoint.z,
               std::trunc(resultW * sup), std::trunc(resultH * sup), 0, static_cast<uint16_t>(drawMode),
               drawing.currentColor, drawing.currentLinePattern);
    drawing.copyPreviousElement = 0;
    documentWindow()->invalidateView();
    return true;
}

} // namespace

bool runOpticalCorrection(int32_t number) {
    if (number < 3 || number > drawing.elementCount ||
        !isPicture(drawing.elementList.element(static_cast<size_t>(number)).type()))
        return false;
    const std::string problem = lensSetProblem(attachState.currentLensSet);
    if (!problem.empty()) {
        platform::messageBox(problem);
        return false;
    }
    bool done = false;
    try {
        done = opticalUnguarded(number);
    } catch (const std::bad_alloc&) {
        done = false;
    }
    if (!done) platform::messageBox(180);
    return done;
}

// Estimates the coefficients from how far the mesh reaches beyond the mean of its corners on each
// side; on false, k is left unwritten. The factor 200 gives a percentage of half the span,
// matching opticalDisplacement. With a = 0, b = 100 and minX = -5, k[0] is -10, and the edge at
// distance 50 then reads at 55.
bool lensFromMesh(double k[4]) {
    const meshGrid& m = attachState.originMesh;
    // The mesh stores x[column][row]; n1 rows, n2 columns.
    const int n1 = std::clamp<int>(m.rows, 0, kMaxMeshSize), n2 = std::clamp<int>(m.columns, 0, kMaxMeshSize);
    if (n1 < 2 || n2 < 2) return false;
    double minX = 1e99, maxX = -1e99, minY = 1e99, maxY = -1e99;
    for (int i = 0; i < n2; ++i)
        for (int j = 0; j < n1; ++j) {
            minX = std::min(minX, m.nodeX(i, j));
            maxX = std::max(maxX, m.nodeX(i, j));
            minY = std::min(minY, m.nodeY(i, j));
            maxY = std::max(maxY, m.nodeY(i, j));
        }
    // Mean x of the corners in the first and last columns, then mean y in the first and last rows;
    // equal means would divide by zero below.
    const double a = (m.nodeX(0, 0) + m.nodeX(0, n1 - 1)) / 2,
                 b = (m.nodeX(n2 - 1, 0) + m.nodeX(n2 - 1, n1 - 1)) / 2;
    const double c = (m.nodeY(0, 0) + m.nodeY(n2 - 1, 0)) / 2,
                 d = (m.nodeY(0, n1 - 1) + m.nodeY(n2 - 1, n1 - 1)) / 2;
    if (!(b != a) || !(c != d)) return false;
    k[0] = (minX - a) / (b - a) * 200;
    k[1] = (b - maxX) / (b - a) * 200;
    k[2] = (minY - d) / (c - d) * 200;
    k[3] = (c - maxY) / (c - d) * 200;
    return true;
}
