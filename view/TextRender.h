// Text elements: drawing with their direction and font height, their frame in sheet units, and the
// inverting mark of a selected text.
#pragma once
#include <QRect>
#include <cstdint>

#include "Element.h"

namespace platform {
class DeviceContext;
struct TextRun;
} // namespace platform

// Font escapement in tenths of a degree (counter-clockwise) for a text angle in angleUnit; the four
// cardinal values 100, 200, 0 and 300 / -100 take the table, every other value the formula.
int textEscapement(int angle);

// Draws text element `index` (1-based) and, when the modified drawing is shown, its attached copy.
// With `cull`, a text whose cell cannot reach the device's clip box is skipped.
void drawTextElement(int32_t index, platform::DeviceContext& dc, bool cull = false);
// One text at a sheet anchor, with a size factor and an angle.
void drawTextGlyphs(double anchorX, double anchorY, double factor, int16_t angle, const elemento& e,
                    platform::DeviceContext& dc, bool cull = false);
// The string and font the text itself (not an attached copy) is drawn with.
platform::TextRun textElementRun(const elemento& e);
// The box of every pixel the text itself (not an attached copy) can paint, in the view's pixels.
QRect textElementReach(const elemento& e);
// Extends interaction.selectionBox by the corners of the text's frame.
void computeTextFrame(const elemento& e);
// Inverts the frame of a selected text; a second call erases it.
void drawTextFrameXor(int32_t index, platform::DeviceContext& dc);
// The character cell height in pixels of a text drawn at `factor`.
int textCellHeight(const elemento& e, double factor);
