// Per-user registration of the program's file types, the Linux way: shared-mime-info XML under
// $XDG_DATA_HOME/mime/packages and a desktop entry under $XDG_DATA_HOME/applications.
#pragma once
#include <string>

namespace platform {

// $XDG_DATA_HOME, or $HOME/.local/share when it is unset or not absolute.
std::string userDataDir();

// Registers "*.vlq" (parameter files) for the current user. The file is written only when its
// content differs, so calling it on every reset costs a read; a change is announced through
// Services::fileTypesChanged. Returns false when the file could not be written.
bool registerParameterFileType();

} // namespace platform
