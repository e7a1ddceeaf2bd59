// The 8 x 8 monochrome pattern bitmaps of strokes, fills, dimming and the attribute menus.
//
// Each pattern is eight rows from top to bottom; in a row byte the most significant bit is the
// leftmost pixel, and a set bit marks a pixel painted in the element's colour (the others take the
// background colour, white).
#pragma once
#include <array>
#include <cstdint>

using PatternRows = std::array<uint8_t, 8>;

inline constexpr int kPatternCount = 40;

// Bitmap ids the renderer names itself.
inline constexpr int kSolidPatternId = 191;
inline constexpr int kPictureDimPatternId = 258;
inline constexpr int kCheckerPatternId = 319;

// The rows of pattern bitmap `bitmapId`, or nullptr when no pattern has that id.
const PatternRows* patternRows(int bitmapId);

// Pattern menu position 0..39 to its bitmap id; 0 at the two no-pattern positions (0 and 8) and for
// a position outside the table.
int patternBitmapId(int index);

// Line pattern codes 1..7 of older drawings to bitmap ids; any other value is returned unchanged.
int mapLegacyLinePattern(int code);
