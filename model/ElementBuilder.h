// The element builder: the one door through which drawing, paste, picture import, warps and the
// imports add elements to the store.
#pragma once
#include <cstdint>
#include <string_view>

#include "Element.h"

// Appends one element built from the arguments and the current attributes. What each argument carries
// depends on the type (see ElementBuilder.cpp). At capacity it beeps (400 Hz, 30 ms) and adds nothing.
void addElement(int32_t type, int32_t drawMode, double x1, double y1, double z1, double x2, double y2,
                double z2, uint16_t thickness, uint16_t color, uint16_t linePattern,
                std::string_view text = {});

// Updates the last-segment state for a segment or polygon edge from A to B.
void updateLastSegmentState(double ax, double ay, double bx, double by);

// Grows the array by one zero slot after the last element, dropping records kept past the count,
// for a picture creator to fill before it calls addElement with copyPreviousElement set.
elemento& preparePictureSlot();
