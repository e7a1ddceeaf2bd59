// The tool palette's tools: the three input modes, the drawing commands, the calculator, the two
// picture transforms and the layer selector, and the Options commands of the layer and colour
// dialogs.
#pragma once
#include "CommandTable.h"

class CMainFrame;

// Options > Layers Parameters and Color Setup.
void addPaletteCommands(CommandHandlers& h, CMainFrame* frame);
// Connects the palette of `frame` to the program state (after the frame's commands are set).
void connectPalette(CMainFrame& frame);
