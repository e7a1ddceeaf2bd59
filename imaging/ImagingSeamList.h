// The seams of the picture layer, on top of the model's (ModelSeamList.h).
#pragma once
#include "AttachPoints.h"
#include "ImageWarp.h"
#include "ModelSeamList.h"
#include "Progress.h"

// Holds one implementation pointer per seam, null by default; forEach hands a visitor each seam
// with its matching member pointer, the model's seams first. A new seam needs both a field and a
// visit line.
struct ImagingSeamTargets : ModelSeamTargets {
    AttachPointView* attachPointView = nullptr;
    MetafileRasterizer* metafileRasterizer = nullptr;
    ProgressDisplay* progressDisplay = nullptr;

    template <class Visit> static void forEach(Visit&& visit) {
        ModelSeamTargets::forEach(visit);
        visit(::attachPointView(), &ImagingSeamTargets::attachPointView);
        visit(::metafileRasterizer(), &ImagingSeamTargets::metafileRasterizer);
        visit(::progressDisplay(), &ImagingSeamTargets::progressDisplay);
    }
};
