// The Windows LOGFONT as the drawing file stores it (60 bytes in a text record).
#pragma once
#include <cstdint>

struct LogFont {
    int32_t height = 0; // negative: em height in pixels; positive: cell height
    int32_t width = 0;
    int32_t escapement = 0; // tenths of a degree, counter-clockwise
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    char faceName[32] = {}; // code page 1252, NUL-terminated (a file's copy may lack the NUL)
};
