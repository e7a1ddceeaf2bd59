// The seams of the drawing model and of the platform under it, each named once. The lists of the
// layers above extend this one (ImagingSeamList.h, ViewSeamList.h, ProgramSeamList.h); the start-up
// connects the whole list, test programs, benchmarks and fuzz targets connect their doubles through
// the same lists (platform::connectSeams, platform::ScopedSeams in Seam.h), and the start-up test
// checks every seam in them.
#pragma once
#include "AttachGeometry.h"
#include "Document.h"
#include "FileDialogs.h"
#include "Frame.h"
#include "Services.h"
#include "Undo.h"

// What each seam is connected to (not owned).
struct ModelSeamTargets {
    platform::Services* services = nullptr;
    platform::FileDialogs* fileDialogs = nullptr;
    DocumentWindow* documentWindow = nullptr;
    FrameMenus* frameMenus = nullptr;
    FileImporter* fileImporter = nullptr;
    UndoFeedback* undoFeedback = nullptr;
    AttachTransformEngine* attachTransformEngine = nullptr;

    template <class Visit> static void forEach(Visit&& visit) {
        visit(platform::services(), &ModelSeamTargets::services);
        visit(platform::fileDialogs(), &ModelSeamTargets::fileDialogs);
        visit(::documentWindow(), &ModelSeamTargets::documentWindow);
        visit(::frameMenus(), &ModelSeamTargets::frameMenus);
        visit(::fileImporter(), &ModelSeamTargets::fileImporter);
        visit(::undoFeedback(), &ModelSeamTargets::undoFeedback);
        visit(::attachTransformEngine(), &ModelSeamTargets::attachTransformEngine);
    }
};
