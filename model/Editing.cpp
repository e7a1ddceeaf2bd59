#include "Editing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "DrawingFile.h"
#include "ElementBuilder.h"
#include "Frame.h"
#include "Pictures.h"
#include "Polygons.h"
#include "RecordPartition.h"
#include "Services.h"
#include "State.h"
#include "Undo.h"

namespace {

DrawingState& d() {
    return drawing;
}
InteractionState& in() {
    return interaction;
}
// Record k for writing: it counts as changed for the spatial index, so reads go through view().
elemento& record(int32_t k) {
    return drawing.elementList[static_cast<size_t>(k - 1)];
}
const elemento& view(int32_t k) {
    return std::as_const(drawing.elementList)[static_cast<size_t>(k - 1)];
}
int32_t lastElement() {
    return std::min<int32_t>(drawing.elementCount, static_cast<int32_t>(drawing.elementList.size()));
}

void refuse(const std::string& text) {
    platform::messageBox(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}
void beep() {
    platform::beep(400, 30);
}

bool meshSelected() {
    return isMeshSelectionKind(in().selectionKind);
}

// Applies `set` to record k and, when k heads a polygon, to each of its vertices: a polygon takes
// an attribute as a whole.
template <class Set> void setOnUnit(int32_t k, Set set) {
    set(record(k));
    if (view(k).type() != typePolygonHeader) return;
    const VertexRun run = polygonVertices(drawing.elementList, lastElement(), k);
    for (int32_t v = run.first; v <= run.last; ++v)
        set(record(v));
}

// The selected units (headers for polygons), ascending.
std::vector<int32_t> selectedUnits() {
    std::vector<int32_t> out;
    if (!in().selectionActive || meshSelected()) return out;
    const int32_t n = lastElement();
    if (in().multipleSelection) {
        for (int32_t k = 3; k <= n; ++k) {
            const elemento& e = view(k);
            if (e.selected() && e.type() != typePolygonVertex && e.type() > typeSheetReference &&
                e.type() != typeWorldReference)
                out.push_back(k);
        }
    } else if (in().selectedIndex >= 3 && in().selectedIndex <= n &&
               view(in().selectedIndex).type() != typePolygonVertex) {
        out.push_back(in().selectedIndex);
    }
    return out;
}

// The selection's summary words after the selected records have left their places: the records'
// flags and the box stay as they are.
void clearSelectionWords() {
    in().lastSelectionWasSingle = 0;
    in().selectionActive = 0;
    in().multipleSelection = 0;
    in().selectedCount = 0;
}

bool inRange(double v, double delta) {
    const double r = v + delta;
    return std::isfinite(r) && std::fabs(r) <= kSheetCoordinateLimit;
}

// Calls f(x, y) for every sheet point that moving element k moves.
template <class F> void forEachMovedPoint(int32_t k, F&& f) {
    const elemento& e = view(k);
    switch (e.type()) {
    case typeSegment:
        f(e.x(), e.y());
        f(e.x2(), e.y2());
        break;
    case typePolygonHeader: {
        f(e.x(), e.y());
        const VertexRun run = polygonVertices(drawing.elementList, lastElement(), k);
        for (int32_t v = run.first; v <= run.last; ++v)
            f(view(v).x(), view(v).y());
        break;
    }
    case typeText:
        f(e.anchorX(), e.anchorY());
        break;
    case typeMarker:
    case typeMetafile:
    case typeBitmap:
    case typeCircle:
    case typeArc:
        f(e.x(), e.y());
        break;
    default:
        break;
    }
}

void movePoint(elemento& e, size_t ox, size_t oy, size_t oz, const point3& v) {
    e.setF64(ox, e.f64(ox) + v.x);
    e.setF64(oy, e.f64(oy) + v.y);
    if (oz) e.setF64(oz, e.f64(oz) + v.z);
}

// Moves element k by type: segments, markers and polygons with their z; texts their anchor; pictures,
// circles and arcs their point only (their third value is a handle or the radius).
void moveElement(int32_t k, const point3& v) {
    elemento& e = record(k);
    switch (e.type()) {
    case typeSegment:
        movePoint(e, off::x, off::y, off::z, v);
        movePoint(e, off::segX2, off::segY2, off::segZ2, v);
        break;
    case typeMarker:
        movePoint(e, off::x, off::y, off::z, v);
        break;
    case typePolygonHeader: {
        movePoint(e, off::x, off::y, off::z, v);
        const VertexRun run = polygonVertices(drawing.elementList, lastElement(), k);
        for (int32_t r = run.first; r <= run.last; ++r)
            movePoint(record(r), off::x, off::y, off::z, v);
        break;
    }
    case typeText:
        movePoint(e, off::anchorX, off::anchorY, 0, v);
        break;
    case typeMetafile:
    case typeBitmap:
    case typeCircle:
    case typeArc:
        movePoint(e, off::x, off::y, 0, v);
        break;
    default:
        break;
    }
}

bool unitsStayInRange(const std::vector<int32_t>& units, const point3& v) {
    bool ok = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    for (size_t i = 0; ok && i < units.size(); ++i)
        forEachMovedPoint(units[i],
                          [&](double x, double y) { ok = ok && inRange(x, v.x) && inRange(y, v.y); });
    return ok;
}

const char* kOutOfSheetRange =
    "The move would carry elements beyond the sheet's coordinate range: nothing was moved.";

void meshMove(meshGrid& m, double dx, double dy) {
    const int cols = std::clamp<int>(m.columns, 0, kMaxMeshSize),
              rows = std::clamp<int>(m.rows, 0, kMaxMeshSize);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            m.nodeX(c, r) += dx;
            m.nodeY(c, r) += dy;
        }
}

// The buffer of the in-place partitions below, kept between operations: 6 MB, faulted in once.
constexpr size_t kPartitionBuffer = 32768;
ElementList& partitionBuffer() {
    static ElementList buffer;
    return buffer;
}

// One stable pass over records 3..n: the selected units go behind the other records (before them
// with `selectionFirst`), both in their order. A unit is a selected polygon header with its whole
// block or any other selected element alone; a vertex record never goes on its own (apart from its
// header it would break the polygon). Returns the number of the first record of the second group,
// n + 1 when nothing is selected.
//
// The pass works in place (see RecordPartition): no memory the size of the selection is needed.
// Each record is decided as it is reached, before anything at or past it has moved. Only records
// from the first one that moves on are written and marked as changed.
int32_t partitionSelection(int32_t n, bool selectionFirst) {
    const InteractionState& s = in();
    if (!s.selectionActive || meshSelected() || n < 3) return std::max(n, 2) + 1;
    const bool several = s.multipleSelection != 0;
    const int32_t single = s.selectedIndex;
    if (!several && (single < 3 || single > n)) return n + 1;
    const ElementList& list = std::as_const(drawing.elementList);
    auto chosen = [&](int32_t k) {
        const elemento& e = list[static_cast<size_t>(k - 1)];
        const int32_t t = e.type();
        return (several ? e.selected() != 0 : k == single) && t != typePolygonVertex &&
               t != typeSheetReference && t != typeWorldReference;
    };
    int32_t first = several ? 3 : single;
    while (first <= n && !chosen(first))
        ++first;
    if (first > n) return n + 1;
    // Behind the others, the records before the first selected one stay where they are.
    if (selectionFirst) first = 3;
    elemento* const records =
        drawing.elementList.writable(static_cast<size_t>(first - 1), static_cast<size_t>(n));
    RecordPartition part(records, static_cast<size_t>(first - 1), partitionBuffer(), kPartitionBuffer);
    while (part.next() < static_cast<size_t>(n)) {
        const int32_t k = static_cast<int32_t>(part.next()) + 1;
        if (!chosen(k)) {
            if (selectionFirst)
                part.right();
            else
                part.left();
            continue;
        }
        int32_t last = k;
        if (list[static_cast<size_t>(k - 1)].type() == typePolygonHeader)
            last = std::max(k, polygonVertices(list, n, k).last);
        for (int32_t r = k; r <= last; ++r) {
            if (selectionFirst)
                part.left();
            else
                part.right();
        }
    }
    return static_cast<int32_t>(part.finish()) + 1;
}

// The type's attribute field of one record, written when the type has it.
using FieldWriter = void (*)(elemento&, uint16_t);

void applyAttribute(uint16_t value, FieldWriter write) {
    if (in().selectionActive && !meshSelected()) {
        if (in().multipleSelection) {
            for (int32_t k = 3; k <= lastElement(); ++k) {
                const elemento& e = view(k);
                if (e.selected() && e.type() != typePolygonVertex) write(record(k), value);
            }
            setUndoKind(UndoKind::none);
        } else if (in().selectedIndex >= 3 && in().selectedIndex <= lastElement()) {
            d().undoElement = view(in().selectedIndex);
            d().undoElementIndex = in().selectedIndex;
            setUndoKind(UndoKind::modifyElement);
            write(record(in().selectedIndex), value);
        }
    }
    documentWindow()->invalidateView();
}

// The element clipboard: 8 bytes of magic, a u32 record count, then the 192-byte records. When
// picture records are among them their pictures follow: 4 bytes "PICT", a u32 count, and for each
// picture a u32 kind (0 metafile, 1 packed DIB), a u64 length and the bytes as the drawing file
// keeps them. A picture record's handle field holds the 1-based place of its picture there (0:
// none), as handles mean nothing outside the program that made them.
constexpr char kClipboardMagic[8] = {'V', 'L', 'M', '3', 'D', 'E', 'L', '1'};
constexpr size_t kClipboardHeader = 12;
constexpr char kPictureSectionMagic[4] = {'P', 'I', 'C', 'T'};
constexpr size_t kPictureEntryHeader = 12;

bool clipboardTypeAllowed(int32_t type) {
    switch (type) {
    case typeSegment:
    case typeMarker:
    case typePolygonHeader:
    case typePolygonVertex:
    case typeText:
    case typeCircle:
    case typeArc:
    case typeMetafile:
    case typeBitmap:
        return true;
    default:
        return false;
    }
}

bool isPictureType(int32_t type) {
    return type == typeMetafile || type == typeBitmap;
}
size_t handleOffset(int32_t type) {
    return type == typeMetafile ? off::metafileHandle : off::bitmapHandle;
}

// The pictures of a clipboard payload, read from `at` (just past the records) to its end; false
// for a section that is not whole and well formed.
bool readPictureSection(std::span<const uint8_t> payload, size_t at, std::vector<Picture>& out) {
    if (at == payload.size()) return true;
    if (payload.size() - at < 8 || std::memcmp(payload.data() + at, kPictureSectionMagic, 4) != 0)
        return false;
    uint32_t count = 0;
    std::memcpy(&count, payload.data() + at + 4, 4);
    at += 8;
    // Every entry takes at least its header: a count beyond that is damage, not a reason to reserve.
    if (count > (payload.size() - at) / kPictureEntryHeader) return false;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (payload.size() - at < kPictureEntryHeader) return false;
        uint32_t kind = 0;
        uint64_t length = 0;
        std::memcpy(&kind, payload.data() + at, 4);
        std::memcpy(&length, payload.data() + at + 4, 8);
        at += kPictureEntryHeader;
        if (kind > 1 || length == 0 || length > payload.size() - at) return false;
        Picture p;
        p.kind = kind == 0 ? PictureKind::metafile : PictureKind::packedDib;
        p.bytes.assign(payload.begin() + static_cast<std::ptrdiff_t>(at),
                       payload.begin() + static_cast<std::ptrdiff_t>(at + length));
        if (p.kind == PictureKind::packedDib && !isUsablePackedDib(p.bytes)) return false;
        at += length;
        out.push_back(std::move(p));
    }
    return at == payload.size();
}

// Fingerprint of the drawing's content: 64-bit FNV-1a over 8-byte words.
struct Fingerprint {
    uint64_t h = 1469598103934665603ull;
    void word(uint64_t w) { h = (h ^ w) * 1099511628211ull; }
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            word(w);
        }
        uint64_t tail = 0;
        std::memcpy(&tail, b + i, n - i);
        word(tail ^ (uint64_t{n} << 56));
    }
    template <class T> void value(const T& v) { bytes(&v, sizeof v); }
};

uint64_t drawingFingerprint() {
    Fingerprint f;
    const DrawingState& s = drawing;
    const int32_t n = lastElement();
    f.value(n);
    for (int32_t k = 1; k <= n; ++k) {
        elemento e = view(k);
        e.setSelected(0); // selecting is no change of the drawing
        f.bytes(e.bytes.data(), e.bytes.size());
    }
    f.value(s.layerSettings);
    f.value(s.colorCount);
    for (int i = 0; i < std::clamp<int>(s.colorCount, 0, kMaxColors); ++i) {
        const colorEntry& c = s.colorTable[static_cast<size_t>(i)];
        f.bytes(c.name.data(), c.name.size());
        f.value(c.rgb);
        f.value(c.number);
    }
    for (double v : {s.unitFactor, s.designScale, s.sheetWidthCm, s.sheetHeightCm})
        f.value(v);
    f.value(s.unitCode);
    f.value(s.sheetWidth);
    f.value(s.sheetHeight);
    f.value(s.attachPoint5);
    f.value(s.headerWord1);
    f.value(s.xyzFormatMode);
    f.value(s.headerWord2);
    const AttachState& a = attachState;
    f.value(a.destinationPoints);
    f.value(a.originalDrawingVisible);
    f.value(a.modifiedDrawingVisible);
    f.value(a.attachMode);
    for (const meshGrid* m : {&a.originMesh, &a.destinationMesh}) {
        f.value(m->rows);
        f.value(m->columns);
        const int cols = std::clamp<int>(m->columns, 0, kMaxMeshSize),
                  rows = std::clamp<int>(m->rows, 0, kMaxMeshSize);
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r) {
                f.value(m->nodeX(c, r));
                f.value(m->nodeY(c, r));
            }
    }
    return f.h;
}

uint64_t& savedFingerprint() {
    static uint64_t v = 0;
    return v;
}

} // namespace

void translatePoint(double& x, double& y, double& z) {
    x += in().moveVector.x;
    y += in().moveVector.y;
    z += in().moveVector.z;
}

void moveMesh() {
    meshGrid& m = in().selectionKind == SelectionKind::originMesh ? attachState.originMesh
                                                                  : attachState.destinationMesh;
    meshMove(m, in().moveVector.x, in().moveVector.y);
}

bool moveSelection() {
    InteractionState& s = in();
    if (!s.selectionActive) return false;
    const point3 v = s.moveVector;
    if (!s.multipleSelection && meshSelected()) {
        moveMesh();
    } else {
        const std::vector<int32_t> units = selectedUnits();
        if (!unitsStayInRange(units, v)) {
            refuse(kOutOfSheetRange);
            return false;
        }
        for (int32_t k : units)
            moveElement(k, v);
    }
    double* b = s.selectionBox;
    if (b[0] <= b[2]) {
        b[0] += v.x;
        b[2] += v.x;
        b[1] += v.y;
        b[3] += v.y;
    }
    setUndoKind(UndoKind::move);
    return true;
}

bool moveAllElements() {
    const point3 v = in().moveVector;
    std::vector<int32_t> units;
    for (int32_t k = 3; k <= lastElement(); ++k)
        if (view(k).type() != typePolygonVertex) units.push_back(k);
    if (!unitsStayInRange(units, v)) {
        refuse(kOutOfSheetRange);
        return false;
    }
    for (int32_t k : units)
        moveElement(k, v);
    return true;
}

void deleteSelection() {
    DrawingState& ds = d();
    setUndoKind(UndoKind::none);
    ds.deletedElementsEnd = ds.elementCount;
    if (!in().selectionActive) return;
    if (meshSelected()) {
        // A mesh is no element: there is nothing to delete.
        beep();
        return;
    }
    const int32_t n = lastElement();
    // One stable pass: the records that stay close up in their order, the removed ones follow them
    // in theirs, so they lie at elementCount+1..deletedElementsEnd for Undo. They always fit: they
    // take the places the drawing held before.
    const int32_t kept = partitionSelection(n, false) - 1;
    ds.elementCount = kept;
    ds.deletedElementsEnd = n;
    if (kept < n) {
        setUndoKind(UndoKind::deleted, true);
        frameMenus()->setUndoMenuText(undoMenuText(UndoKind::deleted));
    }
    clearSelectionWords();
    documentWindow()->invalidateView();
}

void reorderSelection(bool front) {
    setUndoKind(UndoKind::none);
    if (!in().selectionActive) return;
    // To the front is behind every other record (drawn last); to the back right after the
    // reference records.
    const int32_t n = lastElement();
    if (n >= 3) partitionSelection(n, !front);
    clearSelectionWords();
    documentWindow()->invalidateView();
}

void convertCurveToPolygon(size_t index) {
    const elemento c = std::as_const(drawing.elementList)[index];
    const int32_t steps = drawing.circleSegments;
    double start = 0, end = 0;
    uint16_t thickness, color, pattern, fill;
    if (c.type() == typeCircle) {
        start = 0;
        end = 6.283185308;
        thickness = c.u16(off::circleThickness);
        color = c.u16(off::circleColor);
        pattern = c.u16(off::circleLinePattern);
        fill = c.u16(off::circleFillPattern);
    } else if (c.type() == typeArc) {
        start = convertAngleToRadians(c.f64(off::startAngle), 1);
        end = start + convertAngleToRadians(c.f64(off::sweepAngle), 1);
        thickness = c.u16(off::arcThickness);
        color = c.u16(off::arcColor);
        pattern = c.u16(off::arcLinePattern);
        fill = c.u16(off::arcFillPattern);
    } else {
        return;
    }
    if (steps < 1 || steps > kMaxCurveSegments) return;
    const double step = (end - start) / steps;
    const double z = in().currentPoint.z;
    auto pointAt = [&](double angle, double& x, double& y) {
        computePolarPoint(c.x(), c.y(), angle, c.radius(), x, y, drawing.angleDirection);
    };
    double x = 0, y = 0;
    pointAt(start, x, y);
    addElement(typePolygonHeader, 0, x, y, z, 0, 0, fill, thickness, color, pattern);
    for (int32_t j = 1; j <= steps + 1; ++j) {
        pointAt(start + (j - 1) * step, x, y);
        addElement(typePolygonVertex, 0, x, y, z, 0, 0, 0, thickness, color, pattern);
    }
}

namespace {
// Converts the selection element by element: every selected element of a multiple selection (not
// the ones the conversion adds) while the drawing has room, else the one selected. `ready` is asked
// once there is a selection; `convert` says whether it changed the drawing and sets `full` when
// there was no room. A full drawing gets `fullMessage`, nothing converted a beep; what was added
// is undone as one addition.
bool convertSelected(const std::function<bool()>& ready, const std::function<bool(int32_t, bool&)>& convert,
                     const char* fullMessage) {
    DrawingState& ds = d();
    setUndoKind(UndoKind::none);
    ds.countBeforeAdd = ds.elementCount;
    bool converted = false, full = false;
    auto one = [&](int32_t k) { converted = convert(k, full) || converted; };
    if (in().selectionActive && !meshSelected() && ready()) {
        if (in().multipleSelection) {
            const int32_t n = ds.elementCount;
            for (int32_t k = 3; k <= n && !full; ++k)
                if (view(k).selected()) one(k);
        } else if (in().selectedIndex >= 3 && in().selectedIndex <= lastElement()) {
            one(in().selectedIndex);
        }
    }
    if (full) refuse(fullMessage);
    if (converted)
        documentWindow()->invalidateView();
    else
        beep();
    if (ds.elementCount > ds.countBeforeAdd) setUndoKind(UndoKind::add);
    return converted;
}
} // namespace

bool convertSelectionToPolygons(const std::function<bool()>& askSegments) {
    DrawingState& ds = d();
    return convertSelected(
        [&] { return askSegments() && ds.circleSegments >= 1 && ds.circleSegments <= kMaxCurveSegments; },
        [&](int32_t k, bool& full) {
            const int32_t t = view(k).type();
            if (t != typeCircle && t != typeArc) return false;
            // A polygon is added whole or not at all: a partial one would be left open in the store.
            if (ds.elementCount + ds.circleSegments + 2 > ds.elementCapacity) {
                full = true;
                return false;
            }
            convertCurveToPolygon(static_cast<size_t>(k - 1));
            return true;
        },
        "The drawing is full: not every curve could be converted.");
}

void convertPolygonToSegments(size_t index) {
    const elemento h = std::as_const(drawing.elementList)[index];
    if (h.type() != typePolygonHeader) return;
    const int32_t header = static_cast<int32_t>(index) + 1;
    const VertexRun run = polygonVertices(drawing.elementList, lastElement(), header);
    const uint16_t thickness = h.u16(off::polyThickness), color = h.u16(off::polyColor),
                   pattern = h.u16(off::polyLinePattern);
    double px = h.x(), py = h.y(), pz = h.z();
    for (int32_t v = run.first; v <= run.last; ++v) {
        const elemento r = view(v);
        addElement(typeSegment, 0, px, py, pz, r.x(), r.y(), r.z(), thickness, color, pattern);
        px = r.x();
        py = r.y();
        pz = r.z();
    }
}

bool convertSelectionToSegments() {
    DrawingState& ds = d();
    return convertSelected([] { return true; },
                           [&](int32_t k, bool& full) {
                               if (view(k).type() != typePolygonHeader) return false;
                               const int32_t edges =
                                   polygonVertices(drawing.elementList, lastElement(), k).count();
                               if (ds.elementCount + edges > ds.elementCapacity) {
                                   full = true;
                                   return false;
                               }
                               convertPolygonToSegments(static_cast<size_t>(k - 1));
                               return edges > 0;
                           },
                           "The drawing is full: not every polygon could be converted.");
}

void applyLinePattern(uint16_t value) {
    applyAttribute(value, [](elemento& e, uint16_t v) {
        if (elemento::linePatternOffset(e.type()) >= 0) e.setLinePattern(v);
    });
}
void applyFillPattern(uint16_t value) {
    applyAttribute(value, [](elemento& e, uint16_t v) {
        if (elemento::fillPatternOffset(e.type()) >= 0) e.setFillPattern(v);
    });
}
void applyColor(uint16_t value) {
    applyAttribute(value, [](elemento& e, uint16_t v) {
        if (elemento::colorOffset(e.type()) >= 0) e.setColor(v);
    });
}
void applyThickness(uint16_t value) {
    applyAttribute(value, [](elemento& e, uint16_t v) {
        if (elemento::thicknessOffset(e.type()) >= 0) e.setThickness(v);
    });
}

bool changeSelectionLayer(int32_t layer) {
    if (layer < 0 || layer >= kLayerCount) {
        beep();
        return false;
    }
    int32_t changed = 0;
    for (int32_t k : selectedUnits()) {
        setOnUnit(k, [layer](elemento& e) { e.setLayer(static_cast<int16_t>(layer)); });
        ++changed;
    }
    if (!changed) {
        beep();
        return false;
    }
    documentWindow()->invalidateView();
    return true;
}

std::vector<uint8_t> copySelectionRecords() {
    std::vector<uint8_t> out;
    std::vector<int32_t> records;
    const std::vector<int32_t> units = selectedUnits();
    // A picture alone goes through the picture clipboard (Cut, Copy and Paste of pictures).
    if (units.size() == 1 && isPictureType(view(units[0]).type())) return out;
    for (int32_t k : units) {
        const int32_t t = view(k).type();
        if (!clipboardTypeAllowed(t)) continue;
        records.push_back(k);
        if (t == typePolygonHeader) {
            const VertexRun run = polygonVertices(drawing.elementList, lastElement(), k);
            for (int32_t v = run.first; v <= run.last; ++v)
                records.push_back(v);
        }
    }
    if (records.empty()) return out;
    out.resize(kClipboardHeader + records.size() * kElementSize);
    std::memcpy(out.data(), kClipboardMagic, 8);
    const uint32_t n = static_cast<uint32_t>(records.size());
    std::memcpy(out.data() + 8, &n, 4);
    uint8_t* at = out.data() + kClipboardHeader;
    std::vector<const Picture*> pictures;
    for (int32_t k : records) {
        elemento e = view(k);
        e.setSelected(0);
        // A polygon's header keeps its true vertex count: the block is copied whole.
        if (e.type() == typePolygonHeader)
            e.setVertexCount(
                static_cast<int16_t>(polygonVertices(drawing.elementList, lastElement(), k).count()));
        if (isPictureType(e.type())) {
            const Picture* p = pictureStore().find(e.u32(handleOffset(e.type())));
            if (p) pictures.push_back(p);
            e.setU32(off::metafileHandle, 0);
            e.setU32(off::bitmapHandle, 0);
            if (p) e.setU32(handleOffset(e.type()), static_cast<uint32_t>(pictures.size()));
        }
        std::memcpy(at, e.bytes.data(), kElementSize);
        at += kElementSize;
    }
    if (!pictures.empty()) {
        size_t size = out.size() + 8;
        for (const Picture* p : pictures)
            size += kPictureEntryHeader + p->bytes.size();
        out.reserve(size);
        auto put = [&out](const void* data, size_t n) {
            const auto* b = static_cast<const uint8_t*>(data);
            out.insert(out.end(), b, b + n);
        };
        put(kPictureSectionMagic, 4);
        const uint32_t count = static_cast<uint32_t>(pictures.size());
        put(&count, 4);
        for (const Picture* p : pictures) {
            const uint32_t kind = p->kind == PictureKind::metafile ? 0 : 1;
            const uint64_t length = p->bytes.size();
            put(&kind, 4);
            put(&length, 8);
            put(p->bytes.data(), p->bytes.size());
        }
    }
    return out;
}

bool pasteRecords(std::span<const uint8_t> payload) {
    // The layout is checked whole before anything changes: foreign or damaged content is ignored.
    if (payload.size() < kClipboardHeader || std::memcmp(payload.data(), kClipboardMagic, 8) != 0)
        return false;
    uint32_t n = 0;
    std::memcpy(&n, payload.data() + 8, 4);
    const size_t body = payload.size() - kClipboardHeader;
    if (n == 0 || body / kElementSize < n) return false;
    std::vector<Picture> pictures;
    if (!readPictureSection(payload, kClipboardHeader + size_t{n} * kElementSize, pictures)) return false;
    std::vector<elemento> records(n);
    for (size_t i = 0; i < n; ++i)
        std::memcpy(records[i].bytes.data(), payload.data() + kClipboardHeader + i * kElementSize,
                    kElementSize);
    bool inSheet = true;
    for (size_t i = 0; i < n; ++i) {
        const elemento& e = records[i];
        const int32_t t = e.type();
        if (!clipboardTypeAllowed(t) || e.layer() < 0 || e.layer() >= kLayerCount) return false;
        if (t == typePolygonVertex) return false; // only inside a block, below
        if (isPictureType(t)) {
            const uint32_t place = e.u32(handleOffset(t));
            if (place > pictures.size() ||
                e.u32(handleOffset(t == typeMetafile ? typeBitmap : typeMetafile)) != 0)
                return false;
            if (place && (pictures[place - 1].kind == PictureKind::metafile) != (t == typeMetafile))
                return false;
        }
        if (t == typePolygonHeader) {
            const int32_t count = e.vertexCount();
            if (count < 0 || i + static_cast<size_t>(count) >= n) return false;
            for (int32_t v = 1; v <= count; ++v) {
                const elemento& r = records[i + static_cast<size_t>(v)];
                if (r.type() != typePolygonVertex || r.vertexNumber() != v) return false;
                inSheet = inSheet && inRange(r.x(), 0) && inRange(r.y(), 0);
            }
            inSheet = inSheet && inRange(e.x(), 0) && inRange(e.y(), 0);
            i += static_cast<size_t>(count);
            continue;
        }
        if (t == typeText)
            inSheet = inSheet && inRange(e.anchorX(), 0) && inRange(e.anchorY(), 0);
        else
            inSheet = inSheet && inRange(e.x(), 0) && inRange(e.y(), 0);
        if (t == typeSegment) inSheet = inSheet && inRange(e.x2(), 0) && inRange(e.y2(), 0);
    }
    DrawingState& ds = d();
    if (!inSheet) {
        refuse("The elements on the clipboard lie beyond the sheet's coordinate range: nothing was pasted.");
        return false;
    }
    if (int64_t{ds.elementCount} + n > ds.elementCapacity) {
        refuse("The drawing has no room for the " + std::to_string(n) +
               " records on the clipboard: nothing was pasted.");
        return false;
    }
    uint64_t pictureBytes = 0;
    for (const Picture& p : pictures)
        pictureBytes += p.bytes.size();
    if (pictureBytes > pictureMemoryBudget()) {
        refuse("The pictures on the clipboard do not fit in memory: nothing was pasted.");
        return false;
    }
    // Records kept past the count for Undo give way to the pasted ones (their pictures are released).
    setUndoKind(UndoKind::none);
    ds.countBeforeAdd = ds.elementCount;
    ds.elementList.resize(static_cast<size_t>(ds.elementCount));
    for (elemento e : records) {
        // Each pasted picture record gets a picture of its own in the store.
        if (isPictureType(e.type())) {
            const size_t field = handleOffset(e.type());
            const uint32_t place = e.u32(field);
            e.setU32(field, place ? pictureStore().add(pictures[place - 1]) : 0);
        }
        ds.elementList.append(e);
    }
    ds.elementCount += static_cast<int32_t>(n);
    setUndoKind(UndoKind::add);
    documentWindow()->invalidateView();
    return true;
}

bool drawingModified() {
    return drawingFingerprint() != savedFingerprint();
}
void markDrawingUnmodified() {
    savedFingerprint() = drawingFingerprint();
}

bool changeSelectionClass(int mode, uint16_t value) {
    const size_t field = mode == 1 ? off::category : off::set;
    if (!in().selectionActive) {
        (mode == 1 ? d().currentCategory : d().currentSet) = value;
        return true;
    }
    int32_t changed = 0;
    for (int32_t k : selectedUnits()) {
        if (view(k).type() == typeText) continue;
        setOnUnit(k, [field, value](elemento& e) { e.setU16(field, value); });
        ++changed;
    }
    if (!changed) {
        beep();
        return false;
    }
    documentWindow()->invalidateView();
    return true;
}

namespace {

// The slot of defaultCodes (marker, polygon, segment, circle, arc) of an element type, or -1.
int defaultCodeSlot(int32_t type) {
    switch (type) {
    case typeMarker:
        return 0;
    case typePolygonHeader:
        return 1;
    case typeSegment:
        return 2;
    case typeCircle:
        return 3;
    case typeArc:
        return 4;
    default:
        return -1;
    }
}

} // namespace

bool changeSelectionCode(int32_t type, const std::string& typed) {
    const std::string code = typed.substr(0, std::min(typed.size(), kCodeLength));
    if (!in().selectionActive) {
        if (const int slot = defaultCodeSlot(type); slot >= 0)
            d().defaultCodes[static_cast<size_t>(slot)] = code;
        return true;
    }
    int32_t changed = 0;
    for (int32_t k : selectedUnits()) {
        elemento& e = record(k);
        if (e.type() != type) continue;
        std::memset(e.bytes.data() + off::code, 0, off::codeSize);
        std::memcpy(e.bytes.data() + off::code, code.data(), code.size());
        ++changed;
    }
    if (!changed) {
        beep();
        return false;
    }
    if (d().layerSettings.tolvCodesVisible) documentWindow()->invalidateView();
    return true;
}

bool changeSelectionHatching(bool hatched, bool crossHatched, double angle, double spacing) {
    setUndoKind(UndoKind::none);
    if (!in().selectionActive) return true;
    if (crossHatched) hatched = true;
    int32_t changed = 0;
    for (int32_t k : selectedUnits()) {
        elemento& e = record(k);
        if (e.type() != typePolygonHeader) continue;
        e.setF64(off::hatchSpacing, spacing);
        e.setF64(off::hatchAngle, angle);
        e.setI32(off::hatched, hatched ? 1 : 0);
        e.setI32(off::crossHatched, crossHatched ? 1 : 0);
        ++changed;
    }
    if (!changed) {
        beep();
        return false;
    }
    documentWindow()->invalidateView();
    return true;
}

bool applyTextFont() {
    if (!in().selectionActive) return true;
    // A record kept for Undo before the change would take the new font back with it.
    setUndoKind(UndoKind::none);
    const LogFont& f = d().textFont;
    int32_t changed = 0;
    for (int32_t k : selectedUnits()) {
        elemento& e = record(k);
        if (e.type() != typeText) continue;
        LogFont font = e.font();
        std::memcpy(font.faceName, f.faceName, sizeof font.faceName);
        font.height = f.height;
        font.weight = f.weight;
        font.italic = f.italic;
        font.underline = f.underline;
        font.strikeOut = f.strikeOut;
        e.setFont(font);
        e.setI16(off::fontHeight, static_cast<int16_t>(f.height));
        const platform::TextExtent extent = platform::services()->measureText(font, e.text());
        e.setI16(off::extentCx, static_cast<int16_t>(extent.cx));
        e.setI16(off::extentCy, static_cast<int16_t>(extent.cy));
        ++changed;
    }
    if (!changed) {
        beep();
        return false;
    }
    if (d().layerSettings.textsVisible) documentWindow()->invalidateView();
    return true;
}
