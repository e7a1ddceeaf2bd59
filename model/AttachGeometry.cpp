/*
 * Serialises the attach state to and from a packed byte block in a fixed field order and forwards
 * attach computations to an engine reached through a seam. Writer and Reader are cursors with
 * matching method names, so a single template walk can serve both directions. The whole-block
 * functions lay down the two-point map, points and flags first, then hand the remaining address to
 * the geometry functions. Loading replaces stored fields only; rebuilding the map from them is a
 * separate call to recomputeAttachTransform.
 */
#include "AttachGeometry.h"

#include <cstring>

#include "State.h"

namespace {
class Writer {
  public:
    explicit Writer(uint8_t* p) : p_(p) {}
    void f64(double v) { put(&v, 8); }
    void i32(int32_t v) { put(&v, 4); }
    void u16(uint16_t v) { put(&v, 2); }
    void pt(const point2& v) {
        f64(v.x);
        f64(v.y);
    }
    size_t written() const { return n_; }

  private:
    void put(const void* v, size_t size) {
        // Copying bytes avoids any alignment demand: in the attach block a double follows the
        // 4-byte mode at offset 12. Values keep the machine's byte order, and the caller must
        // supply enough room because nothing is bounds-checked.
        std::memcpy(p_ + n_, v, size);
        n_ += size;
    }
    uint8_t* p_;
    size_t n_ = 0;
};

class Reader {
  public:
    explicit Reader(const uint8_t* p) : p_(p) {}
    void f64(double& v) { get(&v, 8); }
    void i32(int32_t& v) { get(&v, 4); }
    void skip(size_t size) { n_ += size; }
    void pt(point2& v) {
        f64(v.x);
        f64(v.y);
    }
    size_t consumed() const { return n_; }

  private:
    void get(void* v, size_t size) {
        std::memcpy(v, p_ + n_, size);
        n_ += size;
    }
    const uint8_t* p_;
    size_t n_ = 0;
};

// One walk over the fields serves both directions, so reading and writing cannot drift apart.
template <class IO, class G> void visitGeometry(IO& io, G& g) {
    for (auto& p : g.origin)
        io.pt(p);
    for (auto& p : g.destination)
        io.pt(p);
    io.i32(g.originLoaded);
    io.i32(g.destinationLoaded);
    io.f64(g.originOffset1);
    io.f64(g.originLength1);
    io.f64(g.originCentre1);
    io.f64(g.originOffset2);
    io.f64(g.originLength2);
    io.f64(g.originCentre2);
    io.f64(g.destinationOffset1);
    io.f64(g.destinationLength1);
    io.f64(g.destinationCentre1);
    io.f64(g.destinationOffset2);
    io.f64(g.destinationLength2);
    io.f64(g.destinationCentre2);
    io.f64(g.originAngle1);
    io.f64(g.originAngle2);
    io.f64(g.destinationAngle1);
    io.f64(g.destinationAngle2);
    io.pt(g.vanishingPoint1);
    io.pt(g.vanishingPoint2);
    io.pt(g.destinationVanishingPoint1);
    io.pt(g.destinationVanishingPoint2);
    io.i32(g.destinationParallel1);
    io.i32(g.destinationParallel2);
    io.i32(g.originParallel1);
    io.i32(g.originParallel2);
    io.f64(g.s1);
    io.f64(g.s2);
    io.f64(g.k1a);
    io.f64(g.k2a);
    io.f64(g.k1b);
    io.f64(g.k2b);
    io.f64(g.c1);
    io.f64(g.c2);
}

// Fourteen doubles, 112 bytes; the order of this list is the stored order, so rearranging it
// changes the format.
template <class IO, class S> void visitSimilarity(IO& io, S& s) {
    for (double* v :
         {&s.tx, &s.ty, &s.tz, &s.a, &s.b, &s.c, &s.d, &s.s, &s.x0, &s.y0, &s.z0, &s.x1, &s.y1, &s.z1})
        io.f64(*v);
}
} // namespace

void writeAttachGeometry(const attachGeometryBlock& g, uint8_t* out) {
    Writer w(out);
    // The walk takes a mutable reference for Reader's sake; Writer receives values or const
    // references, so g stays unchanged.
    visitGeometry(w, const_cast<attachGeometryBlock&>(g));
}

void readAttachGeometry(attachGeometryBlock& g, const uint8_t* in) {
    Reader r(in);
    visitGeometry(r, g);
}

void writeAttachBlock(uint8_t* out) {
    AttachState& a = attachState;
    Writer w(out);
    w.f64(a.attachRotation);
    w.i32(a.attachMode);
    visitSimilarity(w, a.attachSimilarity);
    for (const point2& p : a.destinationPoints)
        w.pt(p);
    w.i32(a.originalDrawingVisible);
    w.i32(a.modifiedDrawingVisible);
    // The nested call uses its own cursor and w does not advance, hence the geometry size added by
    // hand below. With 654 bytes in all, the tables start at 654 - 440 - 2 = 212 and the last word
    // at 652.
    writeAttachGeometry(a.attachGeometry, out + w.written());
    std::memset(out + w.written() + kAttachGeometrySize, 0, 2);
}

void readAttachBlock(const uint8_t* in) {
    AttachState& a = attachState;
    Reader r(in);
    r.f64(a.attachRotation);
    r.i32(a.attachMode);
    visitSimilarity(r, a.attachSimilarity);
    for (point2& p : a.destinationPoints)
        r.pt(p);
    r.i32(a.originalDrawingVisible);
    r.i32(a.modifiedDrawingVisible);
    readAttachGeometry(a.attachGeometry, in + r.consumed());
}

platform::Seam<AttachTransformEngine>& attachTransformEngine() {
    // A function-local static is built on first call, so use does not depend on the initialisation
    // order of other source files.
    static platform::Seam<AttachTransformEngine> seam;
    return seam;
}

void recomputeAttachTransform() {
    attachTransformEngine()->recompute();
}

uint32_t computeAttachProjectiveCoefficients() {
    return attachTransformEngine()->projectiveCoefficients();
}

void mapPointThroughAttachQuad(double* x, double* y) {
    attachTransformEngine()->mapThroughQuad(x, y);
}
