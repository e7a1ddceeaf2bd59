// The seams of the application shell, on top of the view's (ViewSeamList.h): the whole list that
// the start-up connects.
#pragma once
#include "AboutDialog.h"
#include "DrawingView.h"
#include "KitHost.h"
#include "ViewSeamList.h"

struct ProgramSeamTargets : ViewSeamTargets {
    AppDialogs* appDialogs = nullptr;
    ProgressBarView* kitProgressBar = nullptr;
    CVellumo_3DView* drawingView = nullptr;

    template <class Visit> static void forEach(Visit&& visit) {
        ViewSeamTargets::forEach(visit);
        visit(::appDialogs(), &ProgramSeamTargets::appDialogs);
        visit(::kitProgressBar(), &ProgramSeamTargets::kitProgressBar);
        visit(::drawingView(), &ProgramSeamTargets::drawingView);
    }
};
