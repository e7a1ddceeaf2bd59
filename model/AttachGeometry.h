// The state of the dynamic attach that the drawing file stores: the origin and destination points of
// the four-point map with its quadrilateral tables (`attachGeometry`, 440 bytes), and the 654-byte
// attach block of the drawing file that carries it together with the two-point map and the
// destination points. Coordinates are sheet units; angles are radians.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Geometry.h"
#include "Seam.h"

// Points 1..4 of the quadrilateral, then the fifth slot (the foot of a midline, filled by Join 4).
// The field order is the byte order of the stored block; every field is read and written one by one.
struct attachGeometryBlock {
    point2 origin[5];                                                              // bytes 0..79
    point2 destination[5];                                                         // 80..159
    int32_t originLoaded = 0;                                                      // 160
    int32_t destinationLoaded = 0;                                                 // 164
    double originOffset1 = 0, originLength1 = 0, originCentre1 = 0;                // 168: 0, L1, M1
    double originOffset2 = 0, originLength2 = 0, originCentre2 = 0;                // 192: 0, L2, M2
    double destinationOffset1 = 0, destinationLength1 = 0, destinationCentre1 = 0; // 216: 0, DL1, DM1
    double destinationOffset2 = 0, destinationLength2 = 0, destinationCentre2 = 0; // 240: 0, DL2, DM2
    double originAngle1 = 0, originAngle2 = 0;                     // 264: a1 (O2->O1), a2 (O4->O1)
    double destinationAngle1 = 0, destinationAngle2 = 0;           // 280: b1 (D2->D1), b2 (D4->D1)
    point2 vanishingPoint1, vanishingPoint2;                       // 296: VP1, VP2
    point2 destinationVanishingPoint1, destinationVanishingPoint2; // 328: DVP1, DVP2
    int32_t destinationParallel1 = 0, destinationParallel2 = 0;    // 360
    int32_t originParallel1 = 0, originParallel2 = 0;              // 368
    double s1 = 0, s2 = 0;                                         // 376
    double k1a = 0, k2a = 0;                                       // 392
    double k1b = 0, k2b = 0;                                       // 408
    double c1 = 0, c2 = 0;                                         // 424
};

inline constexpr size_t kAttachGeometrySize = 440;
inline constexpr size_t kAttachBlockSize = 654;

void writeAttachGeometry(const attachGeometryBlock& g, uint8_t* out /* kAttachGeometrySize bytes */);
void readAttachGeometry(attachGeometryBlock& g, const uint8_t* in /* kAttachGeometrySize bytes */);

// The drawing file's attach block from and into attachState (the reserved word is written 0 and
// ignored on reading).
void writeAttachBlock(uint8_t* out /* kAttachBlockSize bytes */);
void readAttachBlock(const uint8_t* in /* kAttachBlockSize bytes */);

// The attach engine as the drawing reader, the reset and the join see it. The engine lives in the
// picture layer above this one, which implements this; the start-up connects it.
class AttachTransformEngine {
  public:
    virtual ~AttachTransformEngine() = default;
    // Rebuilds the attach map after the attach state has changed under the engine (a drawing read,
    // reset or joined).
    virtual void recompute() = 0;
    // The four-point map for readers that merge drawings (Join 4 Points): the projective
    // coefficients from the points in attachGeometry (0 on success), and one point through the
    // quadrilateral tables, in place.
    virtual uint32_t projectiveCoefficients() = 0;
    virtual void mapThroughQuad(double* x, double* y) = 0;
};
platform::Seam<AttachTransformEngine>& attachTransformEngine();

void recomputeAttachTransform();
uint32_t computeAttachProjectiveCoefficients();
void mapPointThroughAttachQuad(double* x, double* y);
