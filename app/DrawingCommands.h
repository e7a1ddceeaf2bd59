// The thin command handlers of the Draw, Edit, Options and Transform menus and of the toolbar that
// only set modes and flags or forward to an operation of another part of the program.
#pragma once
#include <cstdint>

#include "CommandTable.h"

class QWidget;

void addDrawingCommandHandlers(CommandHandlers& handlers, QWidget* frame);

enum class DrawCommand : int32_t;
// The drawing-command switch of the Draw menu and the palette: placing of attach points and of the
// sheet corner ends, the calculator's measuring chain is closed, then `command` is in force.
void selectDrawCommand(DrawCommand command);
// Attach-point and sheet-corner placing end: the next click draws (or picks, in pointer mode).
void returnToDrawingInput();
