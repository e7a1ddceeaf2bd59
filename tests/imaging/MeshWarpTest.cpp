#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AttachEngine.h"
#include "AttachPoints.h"
#include "ElementBuilder.h"
#include "ImageWarp.h"
#include "ImagingSeams.h"
#include "MeshWarp.h"
#include "Progress.h"
#include "State.h"
#include "TestSupport.h"
#include "Undo.h"
#include "Warp.h"

namespace {

// A picture whose every pixel differs from its neighbours, so a sample from the wrong place shows.
WarpRaster patternPicture(int w, int h) {
    WarpRaster r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.at(x, y) = (static_cast<uint32_t>(x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF;
    return r;
}

elemento pictureRecord(double x, double y, double w, double h) {
    elemento e;
    e.setType(typeBitmap);
    e.setX(x);
    e.setY(y);
    e.setF64(off::pictureWidth, w);
    e.setF64(off::pictureHeight, h);
    return e;
}

// A columns x rows mesh over (x0, y0)-(x0 + w, y0 + h), row 0 at the bottom, each node moved by
// `jitter(c, r)`.
template <class Jitter>
meshGrid gridMesh(int columns, int rows, double x0, double y0, double w, double h, Jitter jitter) {
    meshGrid m;
    m.columns = static_cast<int16_t>(columns);
    m.rows = static_cast<int16_t>(rows);
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
            const point2 d = jitter(c, r);
            m.nodeX(c, r) = x0 + w * c / (columns - 1) + d.x;
            m.nodeY(c, r) = y0 + h - h * r / (rows - 1) + d.y;
        }
    return m;
}

point2 still(int, int) {
    return {0, 0};
}

// The mesh warp done literally as described for it: for every cell the four attach points are set
// from the meshes, the map recomputed, the clip polygon set to the cell, and the whole source raster
// swept, each sample inside the cell pushed through the map into the result.
WarpRaster literalMeshWarp(const WarpRaster& source) {
    WarpState& w = warpState();
    AttachState& at = attachState;
    WarpRaster work(w.warpOutputSize[0], w.warpOutputSize[1]);
    const double step = drawing.sheetUnitsPerPoint / w.warpSamplingFactor;
    const double scale = w.outputPixelsPerPoint / drawing.sheetUnitsPerPoint;
    CAttaccoDinamicoDlg engine;
    const int mode = at.attachMode;
    at.attachMode = 1;
    for (int c = 0; c + 1 < at.originMesh.columns; ++c)
        for (int r = 0; r + 1 < at.originMesh.rows; ++r) {
            point2 from[4], to[4];
            meshCellCorners(at.originMesh, c, r, from);
            meshCellCorners(at.destinationMesh, c, r, to);
            for (int n = 0; n < 4; ++n) {
                storeOriginAttachPoint(static_cast<int16_t>(n + 1), &from[n].x, &from[n].y);
                engine.SetDestinationPoint(static_cast<int16_t>(n + 1), &to[n].x, &to[n].y);
            }
            w.vertexBuffer.assign(from, from + 4);
            engine.ComputeAttachTransform();
            for (int j = 0; j < source.height; ++j)
                for (int i = 0; i < source.width; ++i) {
                    double x = i * step + w.warpSourceBox.minX, y = j * step + w.warpSourceBox.minY;
                    if (!pointInClipPolygon(&x, &y)) continue;
                    engine.TransformPoint(&x, &y);
                    const double px = std::trunc((x - w.warpDestinationBox.minX) * scale);
                    const double py = std::trunc((y - w.warpDestinationBox.minY) * scale);
                    if (px >= 0 && px < work.width && py >= 0 && py < work.height)
                        work.at(static_cast<int>(px), static_cast<int>(py)) = source.at(i, j);
                }
        }
    at.attachMode = mode;
    return work;
}

class MeshWarp : public FreshDrawing {
  protected:
    void SetUp() override {
        FreshDrawing::SetUp();
        attachState.outputResolution = 72;
        attachState.attachMode = 1;
    }
    void TearDown() override {
        attachState.perspectiveTransform = 0;
        warpWorkMemory() = WarpWorkMemory{};
        lastProgressPercent() = -1;
        progressText().clear();
        FreshDrawing::TearDown();
    }
    // The source raster of the warp of `pic` as the command makes it.
    WarpRaster sourceRaster(const elemento& pic, const WarpRaster& picture) {
        WarpState& w = warpState();
        w.outputPixelsPerPoint = attachState.outputResolution / 72;
        attachState.perspectiveTransform = attachState.perspectiveChoice == 1;
        EXPECT_TRUE(computeMeshWarpBounds(pic));
        WarpRaster source(w.warpSourceSize[0], w.warpSourceSize[1]);
        int32_t rect[4];
        for (int k = 0; k < 4; ++k)
            rect[k] = static_cast<int32_t>(w.warpImageOffsets[k] / drawing.sheetUnitsPerPoint *
                                           w.warpSamplingFactor);
        drawPictureInto(picture, source, rect);
        return source;
    }
    // Puts origin mesh node (c, r) exactly on its nearest source sample, so that the cell clips
    // meet the sample rows at their corners.
    void nodeOnSample(int c, int r) {
        const WarpState& w = warpState();
        const double step = drawing.sheetUnitsPerPoint / w.warpSamplingFactor;
        double& x = attachState.originMesh.nodeX(c, r);
        double& y = attachState.originMesh.nodeY(c, r);
        const int i = static_cast<int>(std::lround((x - w.warpSourceBox.minX) / step));
        const int j = static_cast<int>(std::lround((y - w.warpSourceBox.minY) / step));
        x = i * step + w.warpSourceBox.minX;
        y = j * step + w.warpSourceBox.minY;
    }
};

struct MeshCase {
    const char* name;
    int columns, rows;
    int perspectiveChoice; // 1 projective cells, 2 the quadrilateral model
    int threads;
    bool nodesOnSamples;
};

// The warp that visits each sample only in the cells that take it gives the literal warp's pixels,
// for one cell and for many, both cell maps, one thread and several, and cell corners that fall
// exactly on samples (where the clip's corner and crossing rules decide).
TEST_F(MeshWarp, GivesThePixelsOfTheCellByCellSweep) {
    const MeshCase cases[] = {
        {"2x2 projective", 2, 2, 1, 1, false},
        {"2x2 quad", 2, 2, 2, 1, false},
        {"5x4 projective", 5, 4, 1, 1, false},
        {"5x4 quad", 5, 4, 2, 1, false},
        {"5x4 projective, 4 threads", 5, 4, 1, 4, false},
        {"5x4 quad, 3 threads", 5, 4, 2, 3, false},
        {"2x2 projective, 4 threads", 2, 2, 1, 4, false},
        {"5x4 nodes on samples", 5, 4, 1, 1, true},
        {"5x4 nodes on samples, 4 threads", 5, 4, 1, 4, true},
    };
    const WarpRaster picture = patternPicture(37, 29);
    const elemento pic = pictureRecord(1010, 1020, 380, 290);
    for (const MeshCase& k : cases) {
        SCOPED_TRACE(k.name);
        attachState.perspectiveChoice = k.perspectiveChoice;
        attachState.originMesh = gridMesh(k.columns, k.rows, 1000, 1000, 400, 300, [](int c, int r) {
            return point2{((c * 7 + r * 3) % 5 - 2) * 2.5, ((c * 3 + r * 5) % 7 - 3) * 2.0};
        });
        attachState.destinationMesh = gridMesh(k.columns, k.rows, 1200, 900, 460, 330, [](int c, int r) {
            return point2{((c * 5 + r) % 3 - 1) * 9.0 + r * 6.0, ((c + r * 2) % 4 - 1.5) * 7.0 - c * 4.0};
        });
        WarpRaster source = sourceRaster(pic, picture);
        if (k.nodesOnSamples) {
            // Inner and border nodes (not the box's extremes) on samples.
            // Inner nodes only: the outer ones set the boxes, and with them the sample grid.
            for (int c = 1; c + 1 < k.columns; ++c)
                for (int r = 1; r + 1 < k.rows; ++r)
                    nodeOnSample(c, r);
            ASSERT_TRUE(meshCellProblem(attachState.originMesh, "Origin").empty());
            source = sourceRaster(pic, picture);
        }
        const WarpRaster expected = literalMeshWarp(source);
        WarpRaster result(expected.width, expected.height);
        warpImageByMesh(source, result, k.threads);
        int differ = 0, written = 0;
        for (size_t p = 0; p < result.pixels.size(); ++p) {
            differ += result.pixels[p] != expected.pixels[p];
            written += expected.pixels[p] != 0xFFFFFF;
        }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(written, static_cast<int>(result.pixels.size() / 2)); // the case warps something
    }
}

// With the origin mesh equal to the destination mesh, the one cell of a 2 x 2 mesh gives the
// picture back inside the cell.
TEST_F(MeshWarp, EqualMeshesReproduceThePictureInTheCell) {
    attachState.perspectiveChoice = 1;
    attachState.originMesh = gridMesh(2, 2, 1000, 1000, 254.1, 254.1, still);
    attachState.destinationMesh = attachState.originMesh;
    WarpRaster picture(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            picture.at(x, y) = static_cast<uint32_t>(0x100000 * (x + 1) + 0x10 * (y + 1));
    WarpOutcome out;
    ASSERT_TRUE(warpPictureByMesh(pictureRecord(1000, 1000, 254.1, 254.1), picture, out));
    ASSERT_EQ(out.result.width, 72); // an inch at 72 per inch
    ASSERT_EQ(out.result.height, 72);
    EXPECT_NEAR(out.box.minX, 1000, 1e-9);
    EXPECT_NEAR(out.box.maxY, 1254.1, 1e-9);
    // Every pixel is the picture's, but for those on the seams between picture pixels.
    const auto seam = [](int v) { return v % 18 == 17 || v % 18 == 0; };
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 72; ++x) {
            ASSERT_NE(out.result.at(x, y), 0xFFFFFFu) << x << "," << y;
            if (!seam(x) && !seam(y)) {
                ASSERT_EQ(out.result.at(x, y), picture.at(x / 18, y / 18)) << x << "," << y;
            }
        }
}

// The warp borrows the attach points and mode per cell; afterwards they, and the map, are as before.
TEST_F(MeshWarp, GivesTheAttachPointsAndModeBack) {
    const point2 o[4] = {{100, 300}, {100, 100}, {300, 100}, {300, 300}};
    const point2 d[4] = {{110, 310}, {90, 120}, {320, 95}, {305, 290}};
    CAttaccoDinamicoDlg engine;
    for (int n = 0; n < 4; ++n) {
        storeOriginAttachPoint(static_cast<int16_t>(n + 1), &o[n].x, &o[n].y);
        engine.SetDestinationPoint(static_cast<int16_t>(n + 1), &d[n].x, &d[n].y);
    }
    attachState.attachMode = 0;
    engine.ComputeAttachTransform();
    double before[2] = {150, 170};
    engine.TransformPoint(&before[0], &before[1]);

    attachState.perspectiveChoice = 1;
    attachState.originMesh = gridMesh(3, 3, 1000, 1000, 300, 300, still);
    attachState.destinationMesh = gridMesh(3, 3, 1100, 1000, 300, 300, still);
    WarpOutcome out;
    ASSERT_TRUE(warpPictureByMesh(pictureRecord(1000, 1000, 300, 300), patternPicture(8, 8), out));
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(originAttachPoint(static_cast<int16_t>(n + 1)).x, o[n].x);
        EXPECT_EQ(originAttachPoint(static_cast<int16_t>(n + 1)).y, o[n].y);
        EXPECT_EQ(attachState.destinationPoints[n].x, d[n].x);
    }
    EXPECT_EQ(attachState.attachMode, 0);
    double after[2] = {150, 170};
    engine.TransformPoint(&after[0], &after[1]);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
}

// The result box is the destination mesh's, the source the origin mesh's; a picture too large for
// the rasters gives no warp.
TEST_F(MeshWarp, BoundsFollowTheMeshesAndRefuseHugeRasters) {
    attachState.originMesh = gridMesh(3, 2, 1000, 1000, 400, 200, still);
    attachState.destinationMesh = gridMesh(3, 2, 2000, 500, 800, 400, still);
    warpState().outputPixelsPerPoint = 1;
    ASSERT_TRUE(computeMeshWarpBounds(pictureRecord(1000, 1000, 400, 200)));
    const WarpState& w = warpState();
    EXPECT_EQ(w.warpDestinationBox.minX, 2000);
    EXPECT_EQ(w.warpDestinationBox.maxY, 900);
    EXPECT_EQ(w.warpSourceBox.minX, 1000);
    EXPECT_EQ(w.warpOutputSize[0], 226);           // 800 / 3.527777778
    EXPECT_NEAR(w.warpSamplingFactor, 3.6, 1e-12); // twice the size, sampled 1.8 times denser
    EXPECT_EQ(interaction.selectionBox[2], 2800);

    attachState.destinationMesh = gridMesh(3, 2, 0, 0, 5e6, 5e6, still);
    EXPECT_FALSE(computeMeshWarpBounds(pictureRecord(1000, 1000, 400, 200)));
}

struct BadMeshCase {
    const char* name;
    void (*arrange)();
    std::string message;
};

// Each check of the mesh warp, in order, with its message; the drawing is left as it was.
TEST_F(MeshWarp, RefusesBadInputWithItsMessage) {
    static auto picture = [] {
        elemento& slot = preparePictureSlot();
        slot.setU32(off::bitmapHandle, 0);
        drawing.copyPreviousElement = 1;
        addElement(typeBitmap, 0, 1000, 1000, 0, 400, 300, 0, 0, 0, 0);
        drawing.copyPreviousElement = 0;
        interaction.selectionActive = 1;
        interaction.multipleSelection = 0;
        interaction.selectionKind = 4;
        interaction.selectedIndex = drawing.elementCount;
    };
    static auto meshes = [] {
        attachState.originMesh = gridMesh(3, 3, 1000, 1000, 400, 300, still);
        attachState.destinationMesh = gridMesh(3, 3, 1000, 1000, 400, 300, still);
    };
    const BadMeshCase cases[] = {
        {"several selected",
         [] {
             picture();
             meshes();
             interaction.multipleSelection = 1;
         },
         "Error: Many elements selected. Select one image only"},
        {"no picture",
         [] {
             meshes();
             addElement(typeSegment, 0, 0, 0, 0, 10, 10, 0, 1, 0, 0);
             interaction.selectionActive = 1;
             interaction.multipleSelection = 0;
             interaction.selectedIndex = drawing.elementCount;
         },
         "Error: none image selected. Slect one image."},
        {"no origin mesh",
         [] {
             picture();
             meshes();
             attachState.originMesh.columns = 0;
         },
         "Error: Origin Mesh not defined"},
        {"no destination mesh",
         [] {
             picture();
             meshes();
             attachState.destinationMesh.rows = 0;
         },
         "Error: Destination mesh not defined"},
        {"sizes differ",
         [] {
             picture();
             meshes();
             attachState.destinationMesh = gridMesh(4, 3, 1000, 1000, 400, 300, still);
         },
         "Error: Origin and Destination Meshes don\u00D5t have the same number of rows and columns."},
        {"crossed origin cell",
         [] {
             picture();
             meshes();
             std::swap(attachState.originMesh.nodeX(1, 1), attachState.originMesh.nodeX(2, 1));
         },
         "Error: Origin mesh cell at column 2, row 1 is crossed, folded or flat. Move its nodes apart."},
        {"flat destination cell",
         [] {
             picture();
             meshes();
             attachState.destinationMesh.nodeX(1, 2) = attachState.destinationMesh.nodeX(0, 2);
             attachState.destinationMesh.nodeY(1, 2) = attachState.destinationMesh.nodeY(0, 2);
         },
         "Error: Destination mesh cell at column 1, row 2 is crossed, folded or flat. Move its nodes apart."},
        {"folded destination",
         [] {
             picture();
             meshes();
             // The whole second column of cells turned over: each cell convex, but the other way.
             for (int r = 0; r < 3; ++r)
                 attachState.destinationMesh.nodeX(2, r) = 1050;
         },
         "Error: Destination mesh cell at column 2, row 1 is crossed, folded or flat. Move its nodes apart."},
    };
    for (const BadMeshCase& k : cases) {
        SCOPED_TRACE(k.name);
        recorder().messages.clear();
        k.arrange();
        const int32_t count = drawing.elementCount;
        int32_t chosen = -1;
        EXPECT_FALSE(checkMeshTransformInput(chosen));
        ASSERT_EQ(recorder().messages.size(), 1u);
        EXPECT_EQ(recorder().messages[0].text, k.message);
        EXPECT_EQ(drawing.elementCount, count);
    }
}

// Counts are raised to 2; node (c, r) lies c column distances right and r row distances up from
// the start (world Y up, sheet y down); Undo brings the mesh that was replaced back.
TEST_F(MeshWarp, MadeMeshesStandOnTheWorldGridAndUndo) {
    meshGrid m;
    fillMesh(m, 1, 3, 100, 50, 10, 20);
    EXPECT_EQ(m.columns, 2);
    EXPECT_EQ(m.rows, 3);
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 3; ++r) {
            double x, y;
            worldPointToSheet(10 + 100 * c, 20 + 50 * r, x, y);
            EXPECT_EQ(m.nodeX(c, r), x);
            EXPECT_EQ(m.nodeY(c, r), y);
        }
    EXPECT_GT(m.nodeY(0, 0), m.nodeY(0, 1)); // upward on the sheet
    meshGrid big;
    fillMesh(big, 500, 101, 1, 1, 0, 0);
    EXPECT_EQ(big.columns, 100);
    EXPECT_EQ(big.rows, 100);

    installMesh(0, m);
    EXPECT_EQ(attachState.originMesh.columns, 2);
    EXPECT_EQ(drawing.undoKind, UndoKind::originMesh);
    performUndo();
    EXPECT_EQ(attachState.originMesh.columns, 0); // a new drawing's empty mesh
    installMesh(1, m);
    EXPECT_EQ(drawing.undoKind, UndoKind::destinationMesh);
    EXPECT_EQ(attachState.destinationMesh.rows, 3);
}

} // namespace
