// The thin command handlers of the Draw, Edit, Options and Transform menus and of the toolbar that
// only set modes and flags or forward to an operation of another part of the program.
#pragma once
#include "CommandTable.h"

class QWidget;

void addDrawingCommandHandlers(CommandHandlers& handlers, QWidget* frame);
