#include "Modes.h"

#include "State.h"

void setInputMode(InputMode mode) { interaction.inputMode = mode; }
void setDrawCommand(DrawCommand command) { interaction.drawCommand = command; }
void setDrawState(DrawState state) { interaction.drawState = state; }

bool isLineCommand(DrawCommand command) { return command == DrawCommand::segment || command == DrawCommand::polygon; }
bool isCurveCommand(DrawCommand command) { return command == DrawCommand::circle || command == DrawCommand::arc; }

DrawCommand originPointCommand(int n) {
    return static_cast<DrawCommand>(static_cast<int32_t>(DrawCommand::originPoint1) + n - 1);
}

DrawCommand destinationPointCommand(int n) {
    return static_cast<DrawCommand>(static_cast<int32_t>(DrawCommand::destinationPoint1) + n - 1);
}

int originPointNumber(DrawCommand command) {
    const int32_t c = static_cast<int32_t>(command), first = static_cast<int32_t>(DrawCommand::originPoint1);
    return c >= first && c < first + 5 ? c - first + 1 : 0;
}

int destinationPointNumber(DrawCommand command) {
    const int32_t c = static_cast<int32_t>(command), first = static_cast<int32_t>(DrawCommand::destinationPoint1);
    return c >= first && c < first + 5 ? c - first + 1 : 0;
}
