// A fresh drawing set up for the export (world units of a hundredth of a sheet unit, a sheet 6000
// units high) and the drawing of every element kind the export converts, shared by the tests of
// the export and of the DWG writer.
#pragma once
#include <string_view>

#include "DwgDxfExport.h"
#include "ElementBuilder.h"
#include "State.h"
#include "TestSupport.h"

class ExportDrawing : public FreshDrawing {
  protected:
    void SetUp() override {
        FreshDrawing::SetUp();
        drawing.worldUnitsPerSheetUnit = 0.01;
        drawing.worldUnitsPerPoint = 0.01 * 254 / 72;
        drawing.sheetHeight = 6000;
        drawing.angleUnit = 0;
    }

    void put(int layer, int32_t type, double x1, double y1, double z1, double x2, double y2, double z2,
             uint16_t color, uint16_t pattern, std::string_view text = {}) {
        drawing.layerSettings.activeLayer = layer;
        addElement(type, 0, x1, y1, z1, x2, y2, z2, 0, color, pattern, text);
    }

    // One element of each kind, on several layers (one of them hidden).
    void everyKind() {
        put(1, typeSegment, 0, 6000, 1, 1000, 5000, 2, 0, 191); // black, solid
        put(2, typeSegment, 100, 100, 0, 200, 100, 0, 1, 4);    // red, dashed
        put(3, typeSegment, 0, 0, 0, 10, 10, 0, 2, 1);          // pattern 1: no linetype
        for (int marker = 0; marker <= 4; ++marker) {
            drawing.currentMarkerType = static_cast<uint16_t>(marker);
            put(4, typeMarker, 500, 500, 3, marker, 0, 0, 3, 23);
        }
        put(5, typePolygonHeader, 0, 0, 0, 0, 0, 0, 4, 3);
        put(5, typePolygonVertex, 100, 0, 1, 0, 0, 0, 0, 0);
        put(5, typePolygonVertex, 100, 100, 2, 0, 0, 0, 0, 0);
        put(5, typePolygonVertex, 0, 100, 3, 0, 0, 0, 0, 0);
        put(6, typeCircle, 3000, 3000, 250, 0, 0, 0, 5, 191);
        put(7, typeArc, 3000, 3000, 100, 0, 90, 0, 6, 191);
        put(8, typeText, 1000, 2000, 0, 0, 0, 0, 1, 100, "Hello \xAF 12");
        drawing.layerSettings.layerVisible[9] = 0;
        put(9, typeSegment, 1, 1, 0, 2, 2, 0, 0, 191);
    }

    // Every kind as above, then a text in code page 1252 beyond ASCII and a segment to the sheet's
    // corners far from the origin in world units; layers 10 to 99 stay empty.
    void everyKindAtTheLimits() {
        everyKind();
        put(8, typeText, 1500, 2500, 0, 0, 0, 0, 2, 0, "\xE0\xE8\xEC\xF2\xF9 \x80 \xDF\xA7");
        drawing.worldUnitsPerSheetUnit = 1000;
        put(10, typeSegment, 0, 0, 0, 1e9, 6000, -1e6, 3, 191);
    }
};
