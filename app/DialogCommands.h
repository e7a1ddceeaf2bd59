// The commands that open the program's small dialogs: typed coordinates, texts and markers, the
// element edit dialogs, category, set, codes, hatching and font, the calculator and the help page.
#pragma once
#include "CommandTable.h"

class QWidget;

void addDialogCommands(CommandHandlers& handlers, QWidget* frame);
