/*
 * Checks which palette fillModePalette writes for modes 0 to 6 and that modes -1, 7 and 62 are
 * refused. Each pass first floods paletteColors with 0x33, so that an entry the call skips cannot
 * pass on values left by the mode before. A pixel set by hand in the frame buffer shows that only
 * the palette changes.
 */
#include "render/modes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/frame_test.h"

namespace {
// unused has to be 0 too, so the 0x33 fill must be overwritten in that field as well.
bool sameColor(const PaletteColor& c, int r, int g, int b)
{
    return c.red == r && c.green == g && c.blue == b && c.unused == 0;
}

class ModePaletteTest : public FrameTest {};
}

TEST_F(ModePaletteTest, FilledModesShowTheColourTableUnscaledAndTheOthersTheGreyRamp)
{
    Object object;
    // Entries 0 and 1 are fixed, so the first added colour is expected in entry 2.
    object.addColor(255, 0, 7);
    object.colorTable[200] = {1, 2, 3};  // an entry no material took is copied as well
    FrameBuffer[RowOffsetTable[10] + 20] = 200;
    for (int mode : {3, 4}) {
        std::memset(paletteColors, 0x33, sizeof paletteColors);
        EXPECT_TRUE(fillModePalette(object, mode));
        EXPECT_TRUE(sameColor(paletteColors[0], 0, 0, 0));
        EXPECT_TRUE(sameColor(paletteColors[1], 128, 128, 128));
        EXPECT_TRUE(sameColor(paletteColors[2], 255, 0, 7));
        EXPECT_TRUE(sameColor(paletteColors[200], 1, 2, 3));
        EXPECT_TRUE(sameColor(paletteColors[255], 63, 63, 63));
    }
    for (int mode : {0, 1, 2, 5, 6}) {
        std::memset(paletteColors, 0x33, sizeof paletteColors);
        EXPECT_TRUE(fillModePalette(object, mode));
        EXPECT_TRUE(sameColor(paletteColors[2], 2, 2, 2));
        EXPECT_TRUE(sameColor(paletteColors[200], 200, 200, 200));
    }
    // Switching palettes leaves the frame alone.
    EXPECT_EQ(pixelsWithValue(200), (std::vector<Pixel>{{20, 10}}));
    EXPECT_EQ(litPixels().size(), 1u);
}

TEST_F(ModePaletteTest, AModeThatDrawsNothingLeavesThePaletteAsItIs)
{
    Object object;
    for (int mode : {-1, 7, 62}) {
        std::memset(paletteColors, 0x33, sizeof paletteColors);
        EXPECT_FALSE(fillModePalette(object, mode));
        EXPECT_EQ(paletteColors[0].red, 0x33);
        EXPECT_EQ(paletteColors[255].blue, 0x33);
    }
}
