#include "JoinDrawing.h"
#include "Frame.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include "AttachGeometry.h"
#include "Document.h"
#include "DrawingFile.h"
#include "LegacyDrawing.h"
#include "Services.h"
#include "State.h"
#include "Undo.h"

namespace {

bool anyNonZero(const point2& a, const point2& b) {
    return a.x != 0 || a.y != 0 || b.x != 0 || b.y != 0;
}

// The similarity about F1 that takes F1 onto T1 and the direction F1F2 onto T1T2, scaled by
// |T1T2| / |F1F2|. Joins scale the rotation and the shift by joinScale. False when a side has no length.
bool fitSimilarity(const point2& f1, const point2& f2, const point2& t1, const point2& t2,
                   similarityTransform& s, double& theta) {
    const double from = computeDistance(f1.x, f1.y, f2.x, f2.y);
    const double to = computeDistance(t1.x, t1.y, t2.x, t2.y);
    if (!(from > 0) || !(to > 0) || !std::isfinite(from) || !std::isfinite(to)) return false;
    const double k = drawing.joinScale;
    theta = (computeSegmentAngle(t1.x, t1.y, t2.x, t2.y) - computeSegmentAngle(f1.x, f1.y, f2.x, f2.y)) * k;
    s = similarityTransform{};
    s.x0 = f1.x;
    s.y0 = f1.y;
    s.x1 = f2.x;
    s.y1 = f2.y;
    s.tx = (t1.x - f1.x) * k;
    s.ty = (t1.y - f1.y) * k;
    s.a = std::cos(theta);
    s.b = -std::sin(theta);
    s.c = std::sin(theta);
    s.d = s.a;
    s.s = to / from;
    return true;
}

// The joinSimilarity and addSimilarity of the last joins of their kind.
similarityTransform joinSimilarity, addSimilarity;

enum class Mapping { similarity, projective, none };

void mapRecord(elemento& e, Mapping mapping, const similarityTransform& s, double theta, const double* c) {
    auto map = [&](size_t ox, size_t oy) {
        double x = e.f64(ox), y = e.f64(oy);
        if (mapping == Mapping::similarity) {
            applyTransform(s, x, y, x, y);
        } else {
            const double den = c[6] * x + c[7] * y + 1;
            const double X = (c[0] * x + c[1] * y + c[2]) / den;
            const double Y = (c[3] * x + c[4] * y + c[5]) / den;
            x = X;
            y = Y;
        }
        e.setF64(ox, x);
        e.setF64(oy, y);
    };
    if (mapping == Mapping::none) return;
    switch (e.type()) {
    case typeSegment:
        map(off::x, off::y);
        map(off::segX2, off::segY2);
        break;
    case typeMarker:
    case typePolygonHeader:
    case typePolygonVertex:
    case typeMetafile:
    case typeBitmap:
        map(off::x, off::y);
        break;
    case typeText:
        map(off::anchorX, off::anchorY);
        break;
    case typeCircle:
    case typeArc:
        map(off::x, off::y);
        if (mapping == Mapping::similarity) {
            e.setRadius(e.radius() * s.s);
            if (e.type() == typeArc)
                e.setF64(off::startAngle, e.f64(off::startAngle) + convertRadiansToAngle(theta, 1));
        }
        break;
    default:
        break;
    }
}

} // namespace

bool joinRunning() {
    const int16_t mode = viewState.viewMode;
    return mode == static_cast<int16_t>(JoinKind::twoPoints) ||
           mode == static_cast<int16_t>(JoinKind::fourPoints) || mode == static_cast<int16_t>(JoinKind::add);
}

namespace {
// Refuses a file whose r records (the two reference records included) do not fit beside the n of
// the drawing.
void requireRoom(int32_t n, int32_t r) {
    const int32_t capacity = drawing.elementCapacity > 0 ? drawing.elementCapacity : 450000;
    if (static_cast<int64_t>(n) + r - 2 > capacity)
        throw DrawingFileError("its " + std::to_string(r - 2) + " elements do not fit beside the " +
                               std::to_string(n - 2) + " of the drawing (at most " +
                               std::to_string(capacity - 2) + " in all)");
}
} // namespace

JoinOutcome joinDrawingContents(DrawingFileContents&& file, JoinKind kind, const point2 reference[2]) {
    DrawingState& d = drawing;
    const int32_t n = d.elementCount;
    const int32_t r = file.recordCount;
    requireRoom(n, r);
    // A joined drawing comes whole or not at all: a picture that cannot be rebuilt refuses the file.
    if (const std::string problem = unreadableBitmapProblem(file); !problem.empty())
        throw DrawingFileError(problem);

    const elemento& fileSheet = file.records[0];
    const elemento& fileWorld = file.records[1];
    const point2 f1{fileSheet.f64(off::ref1X), fileSheet.f64(off::ref1Y)};
    const point2 f2{fileSheet.f64(off::ref2X), fileSheet.f64(off::ref2Y)};
    const elemento& ownWorld = std::as_const(d.elementList)[1];

    Mapping mapping = Mapping::none;
    similarityTransform s;
    double theta = 0;
    double projective[8] = {};
    bool takeTail = false;
    bool ok = false;
    switch (kind) {
    case JoinKind::twoPoints:
        ok = anyNonZero(f1, f2) && anyNonZero(reference[0], reference[1]) &&
             fitSimilarity(f1, f2, reference[0], reference[1], s, theta);
        if (ok) {
            joinSimilarity = s;
            mapping = Mapping::similarity;
        }
        break;
    case JoinKind::add:
        if (fileWorld.i32(off::georeferenced) && ownWorld.i32(off::georeferenced)) {
            point2 a, b;
            applyTransform(d.worldToSheet, fileWorld.f64(off::world1X), fileWorld.f64(off::world1Y), a.x,
                           a.y);
            applyTransform(d.worldToSheet, fileWorld.f64(off::world2X), fileWorld.f64(off::world2Y), b.x,
                           b.y);
            ok = fitSimilarity(f1, f2, a, b, s, theta);
            if (ok) {
                addSimilarity = s;
                mapping = Mapping::similarity;
            }
        } else {
            ok = true;
            takeTail = true;
        }
        break;
    case JoinKind::fourPoints: {
        if (!fileWorld.i32(off::fourPoints) || !ownWorld.i32(off::fourPoints)) break;
        // The ten points as the attach engine keeps them: the other drawing's origin points 1..5, then
        // this drawing's; the projective map of the first four onto the second four moves the records.
        attachGeometryBlock g = attachState.attachGeometry;
        const elemento& ownSheet = std::as_const(d.elementList)[0];
        g.origin[0] = f1;
        g.origin[1] = f2;
        g.origin[2] = {fileSheet.f64(off::attach3X), fileSheet.f64(off::attach3Y)};
        g.origin[3] = {fileWorld.f64(off::attach4X), fileWorld.f64(off::attach4Y)};
        g.origin[4] = file.attachPoint5;
        g.destination[0] = {ownSheet.f64(off::ref1X), ownSheet.f64(off::ref1Y)};
        g.destination[1] = {ownSheet.f64(off::ref2X), ownSheet.f64(off::ref2Y)};
        g.destination[2] = {ownSheet.f64(off::attach3X), ownSheet.f64(off::attach3Y)};
        g.destination[3] = {ownWorld.f64(off::attach4X), ownWorld.f64(off::attach4Y)};
        g.destination[4] = d.attachPoint5;
        g.originLoaded = fileWorld.i32(off::fourPoints);
        g.destinationLoaded = ownWorld.i32(off::fourPoints);
        const attachGeometryBlock saved = attachState.attachGeometry;
        double savedCoefficients[8];
        std::memcpy(savedCoefficients, attachState.projectiveCoefficients, sizeof savedCoefficients);
        attachState.attachGeometry = g;
        const uint32_t solved = computeAttachProjectiveCoefficients();
        std::memcpy(projective, attachState.projectiveCoefficients, sizeof projective);
        ok = solved == 0;
        for (double v : projective)
            ok = ok && std::isfinite(v);
        if (!ok) { // four points in a line, or no engine to solve with: nothing may change
            attachState.attachGeometry = saved;
            std::memcpy(attachState.projectiveCoefficients, savedCoefficients, sizeof savedCoefficients);
            break;
        }
        mapping = Mapping::projective;
        takeTail = true;
        break;
    }
    }
    if (!ok) {
        platform::beep(400, 30);
        return JoinOutcome::refused;
    }

    // Header words; the file's attach point 5 and headerWord1 stay behind.
    applyDrawingHeaderWords(file);

    // Records 3..R of the file become N + 1 .. N + R - 2, moved by the mapping, with their pictures.
    // Records kept past the count for Undo go; leaving their undo kind first frees their pictures.
    setUndoKind(UndoKind::none);
    d.elementList.resize(static_cast<size_t>(n));
    d.elementList.resize(static_cast<size_t>(n + r - 2));
    std::vector<uint32_t> handleOf(static_cast<size_t>(r), 0);
    PictureStore& store = pictureStore();
    for (auto& [index, picture] : file.pictures) {
        if (index < 2 || index >= static_cast<size_t>(r)) continue;
        handleOf[index] = store.add(std::move(picture));
    }
    for (int32_t k = 3; k <= r; ++k) {
        elemento e = file.records[static_cast<size_t>(k - 1)];
        if (e.type() == typeMetafile) e.setU32(off::metafileHandle, handleOf[static_cast<size_t>(k - 1)]);
        if (e.type() == typeBitmap) e.setU32(off::bitmapHandle, handleOf[static_cast<size_t>(k - 1)]);
        mapRecord(e, mapping, s, theta, projective);
        d.elementList[static_cast<size_t>(n + k - 3)] = e;
    }
    d.elementCount = n + r - 2;

    if (takeTail) applyDrawingTail(file);

    recomputeAttachTransform();
    shiftDrawingToPositive();
    setUndoKind(UndoKind::none);
    documentWindow()->invalidateView();
    return JoinOutcome::appended;
}

bool joinDrawingFile(const std::string& path, JoinKind kind, JoinOutcome& outcome, std::string& error) {
    DrawingState& d = drawing;
    error.clear();
    outcome = JoinOutcome::refused;
    // A join that is not made changes nothing: not the drawing, not what Undo would take back.
    const int32_t countBefore = d.countBeforeAdd;
    const int16_t modeBefore = viewState.viewMode;
    auto undo = [&] {
        d.countBeforeAdd = countBefore;
        viewState.viewMode = modeBefore;
        return false;
    };
    d.countBeforeAdd = d.elementCount;
    viewState.viewMode = static_cast<int16_t>(kind);
    const bool empty = d.elementCount <= 2;
    // The file is read and checked whole before anything changes, its progress in the bottom bar.
    const WaitCursor wait;
    DrawingFileRead read;
    if (!readDrawingFile(path, read, error, DrawingFileUse::join)) return undo();
    const std::string name = std::filesystem::path(path).filename().string();
    auto fail = [&](const std::string& problem) {
        error = "The drawing file \"" + name + "\" cannot be joined: " + problem + ".";
        return undo();
    };
    try {
        if (empty) {
            // Nothing to join to: the file is loaded as File > Open loads it.
            if (read.current) {
                requireRoom(2, read.current->recordCount);
                if (const std::string problem = unreadableBitmapProblem(*read.current); !problem.empty())
                    return fail(problem);
            } else if (read.legacy) {
                requireRoom(2, read.legacy->count);
            }
            theDocument().takeDrawingRead(path, std::move(read));
            outcome = JoinOutcome::loadedInPlace;
        } else {
            // Files of the older layouts join as ones of the current layout; the room beside this
            // drawing is checked by the join.
            DrawingFileContents contents =
                read.legacy ? legacyDrawingForJoin(std::move(*read.legacy)) : std::move(*read.current);
            const point2 reference[2] = {d.joinReferenceSegment[0], d.joinReferenceSegment[1]};
            outcome = joinDrawingContents(std::move(contents), kind, reference);
        }
    } catch (const DrawingFileError& e) {
        return fail(e.what());
    } catch (const std::bad_alloc&) {
        return fail("there is not enough memory");
    }
    if (outcome == JoinOutcome::refused) {
        undo();
        return true;
    }
    if (outcome == JoinOutcome::appended && d.countBeforeAdd < d.elementCount) setUndoKind(UndoKind::add);
    if (outcome == JoinOutcome::loadedInPlace) d.countBeforeAdd = d.elementCount;
    if (outcome == JoinOutcome::appended && kind != JoinKind::fourPoints) {
        computeGeoreferenceTransforms();
        clearSelectionForUndo();
    }
    return true;
}
