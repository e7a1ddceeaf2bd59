// The menu bar and the standard toolbar as data: one table of menus, command ids, texts and
// shortcuts, and the toolbar's button order. Commands are connected by id (CommandHandlers); an item
// whose command has no handler yet is shown disabled.
#pragma once
#include <functional>
#include <map>
#include <span>

enum class MenuRowKind {
    item,        // a command
    separator,
    submenu,     // an empty submenu (its items are made at run time or by a later part of the program)
    recentFiles, // where the recent-file items go (ids 57616..57619)
};

struct MenuRow {
    MenuRowKind kind;
    const char* menu;     // path of the menu that holds the row: "&File", "&File/&Join"
    int id;               // command id; 0 for separators and submenus
    const char* text;     // item text; for a submenu its title
    const char* shortcut; // portable key sequence text, or nullptr
};

// Command ids the shell itself uses.
namespace cmd {
inline constexpr int fileNew = 33076, fileNewButton = 57600, fileOpen = 33070, fileOpenButton = 57601;
inline constexpr int fileSave = 57603, fileSaveAs = 57604, filePageSetup = 57606, filePrint = 57607,
                     filePrintPreview = 57609;
inline constexpr int fileMru1 = 57616, appExit = 57665, appAbout = 57664;
inline constexpr int editUndo = 57643, editCut = 57635, editCopy = 57634, editPaste = 57637;
inline constexpr int viewToolsBar = 33116, viewStandardBar = 59392, helpGuide = 33196;
inline constexpr int drawSegments = 33117, drawPolygons = 33118, drawCircles = 33119, drawArcs = 33120;
inline constexpr int toolColor = 1001, toolThickness = 1010, toolLinePattern = 1011, toolFillPattern = 1012,
                     toolCartesian = 1083, toolPolar = 1370;
inline constexpr int kRecentFileCount = 4;
inline constexpr int fileImportXyz = 32918, fileExportXyz = 32925;
inline constexpr int colorFirst = 32762; // Draw > Color items: colorFirst + colour index
} // namespace cmd

std::span<const MenuRow> menuTable();

struct ToolbarButton {
    int id;          // 0 for a separator
    const char* text; // button text (shown when there is no image) and tooltip
};
std::span<const ToolbarButton> toolbarTable();

// Top-level menus in the order of the menu bar.
std::span<const char* const> topLevelMenus();

// What a command does: `run` on the command, and the optional update step that sets the check mark.
struct CommandHandler {
    std::function<void()> run;
    std::function<bool()> checked; // unset: not a checkable item
    std::function<bool()> enabled = {}; // unset: enabled whenever there is a handler
};
using CommandHandlers = std::map<int, CommandHandler>;
