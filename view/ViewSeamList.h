// The seams of the view and of its interaction code, on top of the picture layer's
// (ImagingSeamList.h).
#pragma once
#include "EditDialogs.h"
#include "ImagingSeamList.h"
#include "KeysAndWheel.h"
#include "PictureImport.h"
#include "PointInput.h"
#include "Renderer.h"
#include "Zoom.h"

// Pairs each seam of the view with a pointer that can stand as its target, on top of those of the
// picture layer's base struct. The pointers start null; forEach hands a visitor one seam and the
// matching pointer to member at a time, so that one generic visitor can treat them all alike.
struct ViewSeamTargets : ImagingSeamTargets {
    RenderServices* renderServices = nullptr;
    RenderSettings* renderSettings = nullptr;
    ViewFrame* viewFrame = nullptr;
    pictures::PictureImportDialogs* pictureImportDialogs = nullptr;
    PointInputServices* pointInputServices = nullptr;
    ViewCommands* viewCommands = nullptr;
    ElementDialogs* elementDialogs = nullptr;

    // The visitor is passed to the base by name, not forwarded, because it is called again below.
    // A pointer added to the struct needs its own line here, or visitors never meet it.
    template <class Visit> static void forEach(Visit&& visit) {
        ImagingSeamTargets::forEach(visit);
        // The leading :: reaches the free function, which the member of the same name would hide
        // here.
        visit(::renderServices(), &ViewSeamTargets::renderServices);
        visit(::renderSettings(), &ViewSeamTargets::renderSettings);
        visit(::viewFrame(), &ViewSeamTargets::viewFrame);
        visit(pictures::pictureImportDialogs(), &ViewSeamTargets::pictureImportDialogs);
        visit(::pointInputServices(), &ViewSeamTargets::pointInputServices);
        visit(::viewCommands(), &ViewSeamTargets::viewCommands);
        visit(::elementDialogs(), &ViewSeamTargets::elementDialogs);
    }
};
