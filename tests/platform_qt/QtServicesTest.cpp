// The Qt services: text metrics from a LOGFONT.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <cstring>

#include "qt/QtServices.h"

namespace {

LogFont arial(int height) {
    LogFont f;
    f.height = height;
    std::strcpy(f.faceName, "Arial");
    return f;
}

TEST(QtServices, NegativeHeightIsTheEmHeightInPixels) {
    EXPECT_EQ(platform::fontFromLogFont(arial(-13)).pixelSize(), 13);
    EXPECT_EQ(platform::fontFromLogFont(arial(0)).pixelSize(), 13);
}

TEST(QtServices, PositiveHeightIsTheCellHeight) {
    const QFont font = platform::fontFromLogFont(arial(40));
    const QFontMetrics fm(font);
    EXPECT_NEAR(fm.ascent() + fm.descent(), 40, 2);
    EXPECT_LT(font.pixelSize(), 40);
}

TEST(QtServices, MeasuresCodePage1252Text) {
    platform::QtServices services;
    const platform::TextExtent one = services.measureText(arial(-20), "W");
    const platform::TextExtent two = services.measureText(arial(-20), "WW");
    EXPECT_GT(one.cx, 5);
    EXPECT_NEAR(two.cx, 2 * one.cx, 1);
    EXPECT_GE(one.cy, 20);
    // A different font is not served from the previous font's metrics.
    const platform::TextExtent big = services.measureText(arial(-40), "W");
    EXPECT_GT(big.cx, one.cx);
    // 0xE0 is a-grave in code page 1252, as wide as it is in Unicode.
    const platform::TextExtent grave = services.measureText(arial(-20), "\xE0");
    EXPECT_GT(grave.cx, 3);
}

} // namespace
