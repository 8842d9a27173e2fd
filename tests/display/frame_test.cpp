/*
 * Checks the frame clear, the row offsets, the grey palette and the unlock callback through the
 * global state they change. Buffer and tables are first filled with a non-zero pattern, so a
 * function that wrote nothing would fail instead of passing on memory that was already zero.
 */
#include "display/frame.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/frame_test.h"

namespace {
bool sameColor(const PaletteColor& c, int r, int g, int b)
{
    // The fourth byte counts too: after the 0x33 fill, it is 0 only if the palette code wrote it.
    return c.red == r && c.green == g && c.blue == b && c.unused == 0;
}

int unlockCalls = 0;
void countUnlock()
{
    ++unlockCalls;
}
}

class FrameBufferTest : public FrameTest {};

TEST_F(FrameBufferTest, ClearFrameZeroesEveryByteAndNoOther)
{
    std::memset(FrameBuffer, 0xFF, frameBytes);
    clearFrame();
    EXPECT_TRUE(litPixels().empty());  // the fixture's guard bytes show any byte beyond
}

TEST(RowOffsetTableTest, RowsStart640BytesApart)
{
    std::memset(RowOffsetTable, 0x7F, sizeof RowOffsetTable);
    fillRowOffsetTable();
    EXPECT_EQ(RowOffsetTable[0], 0);
    EXPECT_EQ(RowOffsetTable[1], 640);
    EXPECT_EQ(RowOffsetTable[240], 240 * 640);
    EXPECT_EQ(RowOffsetTable[479], 479 * 640);
}

TEST(PaletteTest, GreyRampRunsFromBlackToWhite)
{
    std::memset(paletteColors, 0x33, sizeof paletteColors);
    fillGreyPalette();
    EXPECT_TRUE(sameColor(paletteColors[0], 0, 0, 0));
    EXPECT_TRUE(sameColor(paletteColors[1], 1, 1, 1));
    EXPECT_TRUE(sameColor(paletteColors[128], 128, 128, 128));
    EXPECT_TRUE(sameColor(paletteColors[255], 255, 255, 255));
}

TEST(ScreenUnlockTest, UnlocksThroughWhatTheDisplayRegistered)
{
    unlockCalls = 0;
    unlockScreen();  // nothing registered: nothing happens
    setScreenUnlock(countUnlock);
    unlockScreen();
    unlockScreen();
    // Dropping the callback must stop the counting at 2, and it leaves nothing registered for
    // tests that run later in the process.
    setScreenUnlock(nullptr);
    unlockScreen();
    EXPECT_EQ(unlockCalls, 2);
}
