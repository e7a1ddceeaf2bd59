// The one rule by which every way a file arrives decides what it is.
#include <gtest/gtest.h>

#include "FileKinds.h"

namespace {

// Runs a table of paths through fileKindOf and compares the kind each one gets. Endings match by
// listed spelling, not by ignoring case: .vlm, .VLM and .Vlm give drawing, but .vLm gives other.
// The longer picture endings must match with their dot, since film.mpeg and changes.diff end in
// the same three letters as .jpeg and .tiff.
TEST(FileKinds, TheEndingsAreTheSpellingsListedAndTheLongPictureNamesWithTheirDot) {
    const struct {
        const char* path;
        FileKind kind;
    } cases[] = {
        {"/d/plan.vlm", FileKind::drawing},
        {"/d/PLAN.VLM", FileKind::drawing},
        {"/d/Plan.Vlm", FileKind::drawing},
        {"/d/plan.vLm", FileKind::other},
        {"/d/scan.bmp", FileKind::picture},
        {"/d/scan.JPG", FileKind::picture},
        {"/d/scan.dib", FileKind::picture},
        {"/d/logo.EMF", FileKind::picture},
        {"/d/logo.wmf", FileKind::picture},
        {"/d/scan.png", FileKind::picture},
        {"/d/scan.PNG", FileKind::picture},
        {"/d/scan.tif", FileKind::picture},
        {"/d/scan.tiff", FileKind::picture},
        {"/d/scan.TIFF", FileKind::picture},
        {"/d/scan.jpeg", FileKind::picture},
        {"/d/scan.JPEG", FileKind::picture},
        {"/d/scan.Jpg", FileKind::other},
        {"/d/scan.Bmp", FileKind::other},
        {"/d/scan.Jpeg", FileKind::other},
        {"/d/film.mpeg", FileKind::other},
        {"/d/changes.diff", FileKind::other},
        {"/d/plan.dwg", FileKind::dwgDxf},
        {"/d/plan.DXF", FileKind::dwgDxf},
        {"/d/sheet.cxf", FileKind::cxf},
        {"/d/sheet.CXF", FileKind::cxf},
        {"/d/points.xyz", FileKind::xyz},
        {"/d/points.XYZ", FileKind::xyz},
        {"/d/notes.txt", FileKind::other},
        {"", FileKind::other},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing row by its
    // path.
    for (const auto& c : cases)
        EXPECT_EQ(fileKindOf(c.path), c.kind) << c.path;
}

} // namespace
