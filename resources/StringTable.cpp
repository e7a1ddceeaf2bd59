/*
 * Looks up message texts by number with a binary search over a constant table. The search relies
 * on ascending ids, which the compiler doesn't check, so stringTableIsSorted exists to verify the
 * order at run time. New entries must go in at their sorted place, with an id not yet used.
 */
#include "StringTable.h"

#include <algorithm>
#include <iterator>

namespace {
// One text under its number. The texts are string literals, so a pointer handed out by stringText
// stays valid for the whole run and must not be freed. Two ids may carry the same text, as 191 and
// 239 do, so a text doesn't identify its id.
struct Entry {
    int id;
    const char* text;
};

// Kept sorted by id (a test checks it).
constexpr Entry kStrings[] = {
    {128, "Vellumo_3D"},
    {129, "\nVellum\nVellum\n\n\nVellumo3D.Document\nVellum Document"},
    {130, "New"},
    {131, "Black"},
    {132, "Red"},
    {133, "Green"},
    {134, "Blue"},
    {135, "Cyan"},
    {136, "Magenta "},
    {137, "Yellow"},
    {138, "Segment"},
    {139, "Poygon"},
    {140, "Marker"},
    {141, "Text"},
    {142, "Circle"},
    {143, "Arch"},
    {162, "Category"},
    {163, "Set"},
    {164, "Modify"},
    {165, "Enter"},
    {166, "Selected Elem."},
    {167, "Restore Delete"},
    {169, "The attach points are wrong"},
    {171, "Destination attach points are wrong"},
    {172, "Vellumo_3D -"},
    {173, "Undo Delete"},
    {174, "Undo Paste"},
    {175, "Undo Cut"},
    {176, "Undo Modify"},
    {177, "Undo Move"},
    {178, "Undo Add"},
    {179, "Undo"},
    {180, "Insufficient Memory"},
    {181, "Do you want to save the modifications to "},
    {182, "Untitled"},
    {191, "Error: two points, at least, are coincident!"},
    {192, "ERROR:Points aren't order correctly"},
    {193, "The points are verified"},
    {196, "Delete the active color?"},
    {197, "Undo Origin Mesh"},
    {199, "ERROR:Read  file Impossible."},
    {202, "Transformation: %"},
    {203, "Overwrite Impossible!"},
    {204, "Polygons"},
    {205, "Circles"},
    {206, "Trasform a selected image using point"},
    {207, "Selection tool"},
    {225, "Color"},
    {226, "Thickness"},
    {227, "Line pattern"},
    {228, "Fill pattern"},
    {229, "Origin"},
    {230, "Destination"},
    {231, "to Mesh"},
    {232, "to Attach Points"},
    {233, "Error: Many elements selected. Select one image only"},
    {234, "Error: none image selected. Slect one image."},
    {235, "Error: Origin Mesh not defined"},
    {236, "Error: Destination mesh not defined"},
    {237, "Error: Origin and Destination Meshes don\u00D5t have the same number of rows and columns."},
    {238, "Trasform a selected image using the mesh"},
    {239, "Error: two points, at least, are coincident!"},
    {240, "The points are verified"},
    {241, "Undo Destination Mesh"},
    {242, "Undo Scale Image"},
    {243, "Insufficient Memory!"},
    {245, "Dist-Ang"},
    {246, "Color"},
    {249, "Polar coordinates"},
    {250, "Cartesian coordinates"},
    {32770, "Arch"},
    {32771, "Marker"},
    {32796, "Layer"},
    {32797, "Segment"},
    {32820, "Text"},
    {32845, "Calculator"},
    {32929, "Arrow"},
    {32930, "Tablet"},
    {57344, "Vellumo_3D"},
    {61449, "Version"},
    {61457, "Value too high!"},
    {61458, "Value too small"},
    {61459, "Nul string!"},
};
} // namespace

const char* stringText(int id) {
    // Finds the first entry whose id is not below the one asked for.
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const Entry& e, int key) { return e.id < key; });
    // The ids have gaps, so the entry found may be a later one: 150 lands on 162 and gives
    // nullptr. An id above 61459 lands on the end, which must be tested before it is dereferenced.
    if (it == std::end(kStrings) || it->id != id) return nullptr;
    return it->text;
}

bool stringTableIsSorted() {
    // is_sorted accepts equal neighbours, so duplicates need the second test. Once the order
    // holds, equal ids can only be adjacent. With a duplicate, the lookup would return just the
    // first of the two.
    return std::is_sorted(std::begin(kStrings), std::end(kStrings),
                          [](const Entry& a, const Entry& b) { return a.id < b.id; }) &&
           std::adjacent_find(std::begin(kStrings), std::end(kStrings), [](const Entry& a, const Entry& b) {
               return a.id == b.id;
           }) == std::end(kStrings);
}
