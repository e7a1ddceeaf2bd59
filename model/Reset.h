// The defaults of a new, empty drawing.
#pragma once
#include <functional>

// Sets every program-wide default in order (without the parameter files).
void resetDrawing();
// Empties the element store and writes the two reference records.
void initEmptyDrawing();

// Steps of the reset that belong to the window layer; the main frame installs them.
struct ResetHooks {
    std::function<void()> resetToolBars;       // the left tool bar's buttons back to their start states
    std::function<void()> resetAttributeMenus; // owner-drawn attribute menus and their columns
    std::function<void()> resetMenuChecks;     // chosen items of the attribute menus
    std::function<void()> silentParameterLoaders; // the four parameter-file loaders of a new document
};
ResetHooks& resetHooks();
