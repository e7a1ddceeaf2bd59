// The dynamic attach engine: maps the drawing from its origin attach points onto its destination
// attach points by a two-point similarity, a four-point projective map or the quadrilateral model.
// All state is program-wide (attachState); an engine object carries none, so callers build one on
// the stack only to call its operations. The destination-points dialog of the window layer uses the
// same object. Coordinates are sheet units.
#pragma once
#include <cstdint>

#include "AttachGeometry.h"

class CAttaccoDinamicoDlg {
  public:
    // Rebuilds the map from the current origin and destination points (left as it was when fewer
    // than two point pairs are present).
    void ComputeAttachTransform();
    // Maps one sheet point in place.
    void TransformPoint(double* x, double* y) const;
    void ComputeQuadGeometry();
    uint32_t ComputeProjectiveCoefficients();

    // Destination point n, 1-based (1..5); SetDestinationPointAt is 0-based. Out-of-range numbers
    // are ignored (reads give 0).
    void SetDestinationPoint(int16_t n, const double* x, const double* y);
    void GetDestinationPoint(int16_t n, double* x, double* y) const;
    void SetDestinationPointAt(int i, const double* x, const double* y);

    void SetTransformShift(const double* tx, const double* ty, const double* tz);
    void SetTransformMatrix(const double* a, const double* b, const double* c, const double* d);
    void SetTransformReferencePoints(const double* x0, const double* y0, const double* z0, const double* x1,
                                     const double* y1, const double* z1);
    void SetTransformScale(const double* s);

    uint32_t IsModifiedDrawingVisible() const;
    void SetModifiedDrawingVisible(uint32_t visible);

    // Menu bodies: a message box with the result (string 239 or 240), returned.
    int VerifyDestinationPoints();
    // Selected segment or polygon into destination points (beeps for anything else).
    void SelectionToDestinationPoints();
    // Add Selection to Destination after the layer was asked: appends mapped copies of the selected
    // elements on `layer` (nothing for a negative layer) and records Undo Add; returns the records added.
    int32_t AddSelectedToDestination(int32_t layer);

    // The drawing file's 654-byte attach block.
    void WriteAttachState(uint8_t* out) const { writeAttachBlock(out); }
    void ReadAttachState(const uint8_t* in) { readAttachBlock(in); }
};

// The projective map c0..c7; the warp inlines the same expression so its samples land where
// TransformPoint would put them, bit for bit.
inline void projectiveMapPoint(const double* c, double& x, double& y) {
    const double den = c[6] * x + c[7] * y + 1;
    const double X = (c[0] * x + c[1] * y + c[2]) / den;
    const double Y = (c[3] * x + c[4] * y + c[5]) / den;
    x = X;
    y = Y;
}

// The quadrilateral model on tables `g`: with `piecewise` the centre lines map onto each other, else
// the side distances are scaled linearly.
void quadMapPoint(const attachGeometryBlock& g, bool piecewise, double* x, double* y);

// The engine behind the drawing model's attach seam: reads, resets and joins recompute the map
// through it once the start-up (or a test) has connected it.
class AttachEngineService final : public AttachTransformEngine {
  public:
    void recompute() override;
    uint32_t projectiveCoefficients() override;
    void mapThroughQuad(double* x, double* y) override;
};
