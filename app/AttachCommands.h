// The commands of attach points, georeference and image warps (Transform and Options menus).
#pragma once
#include "CommandTable.h"

void addAttachCommands(CommandHandlers& h);
