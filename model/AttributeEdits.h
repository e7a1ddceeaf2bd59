// Writing one drawing attribute (colour, thickness, line or fill pattern) into the selected
// elements. A field a type does not have is left alone (texts have only a colour; segments and
// markers no fill). One selected element is kept for Undo first; several clear the undo slot.
#pragma once
#include <cstdint>

void applyLinePattern(uint16_t patternId);
void applyFillPattern(uint16_t patternId);
void applyColor(uint16_t colorIndex);
void applyThickness(uint16_t width);
