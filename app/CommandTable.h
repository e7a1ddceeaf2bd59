// The menu bar and the standard toolbar as data: one table of menus, command ids, texts and
// shortcuts, and the toolbar's button order. Commands are connected by id (CommandHandlers); an item
// whose command has no handler yet is shown disabled.
#pragma once
#include <functional>
#include <map>
#include <span>

#include "CommandIds.h"

enum class MenuRowKind {
    item, // a command
    separator,
    submenu,     // an empty submenu (its items are made at run time or by a later part of the program)
    recentFiles, // where the recent-file items go (cmd::fileMru1 onwards)
};

struct MenuRow {
    MenuRowKind kind;
    const char* menu;     // path of the menu that holds the row: "&File", "&File/&Join"
    int id;               // command id; 0 for separators and submenus
    const char* text;     // item text; for a submenu its title
    const char* shortcut; // portable key sequence text, or nullptr
};

std::span<const MenuRow> menuTable();

struct ToolbarButton {
    int id;           // 0 for a separator
    const char* text; // button text (shown when there is no image) and tooltip
};
std::span<const ToolbarButton> toolbarTable();

// The drawing view's context menu (its rows' menu path is empty).
std::span<const MenuRow> viewContextMenuTable();

// Top-level menus in the order of the menu bar.
std::span<const char* const> topLevelMenus();

// What a command does: `run` on the command, and the optional update step that sets the check mark.
struct CommandHandler {
    std::function<void()> run;
    std::function<bool()> checked;      // unset: not a checkable item
    std::function<bool()> enabled = {}; // unset: enabled whenever there is a handler
};
using CommandHandlers = std::map<int, CommandHandler>;
