// Program start-up.
#pragma once

class QMainWindow;

// Builds the main window of the program (not yet shown).
QMainWindow* createMainWindow();
