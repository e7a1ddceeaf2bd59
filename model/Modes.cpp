/*
 * Holds the setters for the three interaction codes, which write to the shared `interaction`
 * state, and the functions that classify and convert code values. The setters store what they are
 * given without a check, so a caller with a code from a file has to ask the isKnown functions
 * itself. The attach-point helpers rely on the origin commands and the destination commands each
 * being an unbroken run of five values, which lets plain arithmetic turn a point number into a
 * command and back.
 */
#include "Modes.h"

#include "State.h"

void setInputMode(InputMode mode) {
    interaction.inputMode = mode;
}
void setDrawCommand(DrawCommand command) {
    interaction.drawCommand = command;
}
void setDrawState(DrawState state) {
    interaction.drawState = state;
}

// Switches without a default: a new value must be named here too, or the build stops.
bool isKnownInputMode(int32_t code) {
    // The cast is defined for any int32_t because that is the enum's underlying type; an unnamed
    // code such as 3 matches no case and reaches the false below.
    switch (static_cast<InputMode>(code)) {
    case InputMode::pointer:
    case InputMode::digitize:
    case InputMode::windowSelection:
    case InputMode::sheetCorner:
    case InputMode::attachPoint:
        return true;
    }
    return false;
}

bool isKnownDrawCommand(int32_t code) {
    switch (static_cast<DrawCommand>(code)) {
    case DrawCommand::segment:
    case DrawCommand::polygon:
    case DrawCommand::text:
    case DrawCommand::marker:
    case DrawCommand::measuring:
    case DrawCommand::circle:
    case DrawCommand::arc:
    case DrawCommand::originPoint1:
    case DrawCommand::originPoint2:
    case DrawCommand::originPoint3:
    case DrawCommand::originPoint4:
    case DrawCommand::originPoint5:
    case DrawCommand::destinationPoint1:
    case DrawCommand::destinationPoint2:
    case DrawCommand::destinationPoint3:
    case DrawCommand::destinationPoint4:
    case DrawCommand::destinationPoint5:
        return true;
    }
    return false;
}

bool isKnownDrawState(int32_t code) {
    switch (static_cast<DrawState>(code)) {
    case DrawState::idle:
    case DrawState::firstPointPlaced:
    case DrawState::measuringChain:
    case DrawState::curveSecondStage:
        return true;
    }
    return false;
}

bool isLineCommand(DrawCommand command) {
    return command == DrawCommand::segment || command == DrawCommand::polygon;
}
bool isCurveCommand(DrawCommand command) {
    return command == DrawCommand::circle || command == DrawCommand::arc;
}

DrawCommand originPointCommand(int n) {
    // n must be 1 to 5: 3 gives 7 + 3 - 1 = 9, originPoint3, while 6 would already give
    // destinationPoint1.
    return static_cast<DrawCommand>(static_cast<int32_t>(DrawCommand::originPoint1) + n - 1);
}

DrawCommand destinationPointCommand(int n) {
    return static_cast<DrawCommand>(static_cast<int32_t>(DrawCommand::destinationPoint1) + n - 1);
}

int originPointNumber(DrawCommand command) {
    const int32_t c = static_cast<int32_t>(command), first = static_cast<int32_t>(DrawCommand::originPoint1);
    // With first = 7, the codes 7 to 11 give 1 to 5; 12 is outside the range and gives 0.
    return c >= first && c < first + 5 ? c - first + 1 : 0;
}

int destinationPointNumber(DrawCommand command) {
    const int32_t c = static_cast<int32_t>(command),
                  first = static_cast<int32_t>(DrawCommand::destinationPoint1);
    return c >= first && c < first + 5 ? c - first + 1 : 0;
}
