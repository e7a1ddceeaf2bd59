#include "Document.h"

#include "ParameterFiles.h"
#include "Reset.h"
#include "State.h"

CVellumo_3DDoc& theDocument() {
    static CVellumo_3DDoc doc;
    return doc;
}

void CVellumo_3DDoc::resetDrawing() { ::resetDrawing(); }

bool CVellumo_3DDoc::OnNewDocument() {
    resetDrawing();
    drawing.pictureRebuildStatus = 1;
    drawing.initialisingDocument = 1;
    runSilentParameterLoaders();
    if (resetHooks().silentParameterLoaders) resetHooks().silentParameterLoaders();
    drawing.initialisingDocument = 0;
    return true;
}
