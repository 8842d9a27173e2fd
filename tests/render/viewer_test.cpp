/*
 * Checks how a viewer is placed before an object, how held keys move and turn it, where it puts
 * the light, and how the text of the drawing mode is read and stepped. The viewer tests place it
 * from an object's extents, set flags in held, call applyHeldKeys once per simulated frame and
 * read the fields back. The mode text is tested apart from the viewer through parseMode and
 * stepMode. The last test goes through drawFrame and therefore needs the frame fixture, since it
 * looks at pixels.
 */
#include "render/draw_frame.h"
#include "render/viewer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "render/camera.h"
#include "render/lighting.h"
#include "scene/object.h"
#include "tests/support/frame_test.h"

namespace {
// An object needs no mesh for the viewer: only its extents are read.
void setSizes(Object& object, float x, float y, float z)
{
    object.sizeX = x;
    object.sizeY = y;
    object.sizeZ = z;
}

// Places a viewer in front of a temporary object with these extents. The object is gone once the
// viewer is returned, so the viewer must carry what later calls need in its own fields.
Viewer placedViewer(float sizeX, float sizeY, float sizeZ)
{
    Object object;
    setSizes(object, sizeX, sizeY, sizeZ);
    Viewer viewer;
    // Filling the bytes directly is valid only while Viewer stays trivially copyable.
    std::memset(&viewer, 0x5A, sizeof viewer);  // place must set every field
    viewer.place(object);
    return viewer;
}

// Element i is the pitch after i + 1 frames. The key is not released at the end: its flag stays 1
// in the caller's viewer.
std::vector<float> pitchesWhileHeld(Viewer& viewer, HeldKey key, int frames)
{
    viewer.held[key] = 1;
    std::vector<float> pitches;
    for (int i = 0; i < frames; ++i) {
        viewer.applyHeldKeys();
        pitches.push_back(viewer.pitch);
    }
    return pitches;
}
}

TEST(ViewerTest, StartsLevelAtTwiceTheWidthLookingBackAtTheOrigin)
{
    // Unequal extents show which one counts: the distance 200 is twice sizeX, while twice the
    // larger sizeY would be 500.
    const Viewer viewer = placedViewer(100, 250, 40);
    EXPECT_EQ(viewer.eyePosition[0], 200);
    EXPECT_EQ(viewer.eyePosition[1], 0);
    EXPECT_EQ(viewer.eyePosition[2], 0);
    EXPECT_EQ(viewer.heading, 180);
    EXPECT_EQ(viewer.pitch, 90);
    EXPECT_EQ(viewer.lightAngle, 45);
    for (int key = 0; key < heldKeyCount; ++key)
        EXPECT_EQ(viewer.held[key], 0) << "key " << key;

    Camera camera;
    viewer.aimCamera(camera);
    EXPECT_EQ(camera.eye[0], 200);
    // The target lies two move units ahead of the eye. The unit is 250 / 4 = 62.5, so at heading
    // 180 the target is at 200 - 125 = 75 on x.
    EXPECT_NEAR(camera.target[0], 200 - 2 * 62.5, 1e-4);
    EXPECT_NEAR(camera.forwardAxis[0], -1, 1e-7);
}

TEST(ViewerTest, MoveUnitIsAQuarterOfTheLargestExtent)
{
    struct Case {
        float x, y, z, unit;
    };
    // The extent of 250 sits on y, x and z in turn, so a unit taken from a fixed axis fails at
    // least two rows. An object without extent gives a unit of 0.
    const Case cases[] = {{100, 250, 40, 62.5f}, {250, 10, 100, 62.5f}, {8, 12, 250, 62.5f}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        EXPECT_EQ(placedViewer(c.x, c.y, c.z).moveUnit, c.unit);
    }
}

TEST(ViewerTest, HeldUpArrowReachesZeroThenTurnsThroughOneHalfAndZero)
{
    Viewer viewer = placedViewer(250, 250, 250);
    // 180 frames take the pitch from 90 to 0 in half degrees, which float holds exactly, and six
    // more frames show the turn back to 1 twice.
    const std::vector<float> pitches = pitchesWhileHeld(viewer, heldUp, 186);
    for (int i = 0; i < 180; ++i)
        ASSERT_EQ(pitches[i], 89.5f - 0.5f * float(i)) << "frame " << i;
    // 0 stays in the frame that reaches it; -0.5 becomes 1, not 0.
    const std::vector<float> after(pitches.begin() + 179, pitches.end());
    EXPECT_EQ(after, (std::vector<float>{0, 1, 0.5f, 0, 1, 0.5f, 0}));
}

TEST(ViewerTest, HeldDownArrowStopsAt179)
{
    Viewer viewer = placedViewer(250, 250, 250);
    const std::vector<float> pitches = pitchesWhileHeld(viewer, heldDown, 200);
    EXPECT_EQ(pitches[0], 90.5f);
    // 90 + 178 × 0.5 = 179 is reached in the 178th frame, index 177. The frames after it must
    // leave the pitch there.
    EXPECT_EQ(pitches[177], 179);
    EXPECT_EQ(pitches[178], 179);
    EXPECT_EQ(pitches.back(), 179);
}

TEST(ViewerTest, EachHeldKeyActsOncePerFrame)
{
    struct Case {
        HeldKey key;
        float heading, pitch, lightAngle, eyeX;
    };
    // Starting from 180, 90, 45 and 500, each row changes one value and pins the other three. A
    // turn is half a degree, the light moves by 3 degrees, and a step is 0.2 of the move unit,
    // 12.5, so forward ends at 487.5.
    const Case cases[] = {
        {heldLeft, 180.5f, 90, 45, 500},
        {heldRight, 179.5f, 90, 45, 500},
        {heldDown, 180, 90.5f, 45, 500},
        {heldUp, 180, 89.5f, 45, 500},
        {heldLight, 180, 90, 48, 500},
        {heldForward, 180, 90, 45, 500 - 0.2f * 62.5f},  // forward is towards the origin at the start
        {heldBack, 180, 90, 45, 500 + 0.2f * 62.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        Viewer viewer = placedViewer(250, 250, 250);
        viewer.held[c.key] = 1;
        viewer.applyHeldKeys();
        EXPECT_EQ(viewer.heading, c.heading);
        EXPECT_EQ(viewer.pitch, c.pitch);
        EXPECT_EQ(viewer.lightAngle, c.lightAngle);
        // The step goes through sines and cosines, which are not exact at 180 degrees, so the
        // position gets a tolerance while the angles do not.
        EXPECT_NEAR(viewer.eyePosition[0], c.eyeX, 1e-4);
        EXPECT_NEAR(viewer.eyePosition[1], 0, 1e-4);
        EXPECT_NEAR(viewer.eyePosition[2], 0, 1e-4);
    }
}

TEST(ViewerTest, ForwardAndBackTogetherLeaveTheEyeWhereItWas)
{
    Viewer viewer = placedViewer(250, 120, 80);
    // With a slanted heading and pitch the step has a part on all three axes, so the two moves
    // have to cancel on each of them. The tolerance covers the rounding of 200 added steps.
    viewer.heading = 33;
    viewer.pitch = 61.5f;
    viewer.eyePosition[1] = 17;
    viewer.held[heldForward] = 1;
    viewer.held[heldBack] = 1;
    for (int i = 0; i < 100; ++i)
        viewer.applyHeldKeys();
    EXPECT_NEAR(viewer.eyePosition[0], 500, 1e-3);
    EXPECT_NEAR(viewer.eyePosition[1], 17, 1e-3);
    EXPECT_NEAR(viewer.eyePosition[2], 0, 1e-3);
}

TEST(ViewerTest, LightCirclesInThePlaneOfTheOrigin)
{
    Object object;
    setSizes(object, 100, 200, 50);
    Viewer viewer;
    viewer.place(object);
    // The light starts off the plane, so the 0 expected for z shows that placeLight writes that
    // coordinate too.
    Light light{1, 1, 1};
    viewer.placeLight(light, object);
    EXPECT_NEAR(light.x, 1060.66, 0.01);  // sin 45° × 100 × 15
    EXPECT_NEAR(light.y, 2121.32, 0.01);  // cos 45° × 200 × 15
    EXPECT_EQ(light.z, 0);
}

TEST(ModeTextTest, ParsesLikeTheStandardDecimalConversion)
{
    struct Case {
        const char* text;
        int mode;
    };
    // White space, then at most one sign, then digits up to the first other character: " +4x"
    // gives 4, while "+-3" and "- 3" meet no digit and give 0. Numbers outside int give the nearer
    // limit. The split literals keep the digit from being read as part of the hex escape before
    // it.
    const Case cases[] = {
        {"", 0},
        {"5", 5},
        {"7", 7},
        {"12", 12},
        {"-3", -3},
        {" +4x", 4},
        {"\t\n 6", 6},
        {"x5", 0},
        {"+-3", 0},
        {"- 3", 0},
        {"0004", 4},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
        // Bytes above 127 are neither digits nor white space, whether char is
        // signed (x86-64) or unsigned (ARM64).
        {"4\xb9", 4},
        {"\xa0"
         "5",
         0},
        {"\x85"
         "3",
         0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseMode(c.text), c.mode) << '"' << c.text << '"';
}

TEST(ModeTextTest, SpaceWritesTheNextModesDigitOverTheFirstCharacter)
{
    struct Case {
        const char* text;
        const char* stepped;
    };
    // The new first character is '0' + (mode + 1) % 7 and the rest of the text stays. "12" gives
    // 13 % 7 = 6 and becomes "62", which in turn gives 63 % 7 = 0 and becomes "02". Empty text has
    // no character to overwrite and grows to "1".
    const Case cases[] = {
        {"0", "1"},
        {"5", "6"},
        {"6", "0"},
        {"7", "1"},
        {"12", "62"},
        {"62", "02"},
        {"", "1"},
        {" +4x", "5+4x"},
        {"abc", "1bc"},
        // The remainder keeps the sign of mode + 1: -2 writes the character two before '0'.
        {"-3", ".3"},
        {"99999999999999999999", "29999999999999999999"},  // read as INT_MAX; INT_MAX + 1 is 2 past a multiple of 7
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        stepMode(text);
        EXPECT_EQ(text, c.stepped) << '"' << c.text << '"';
    }
}

// Adds nothing to the fixture but a suite name of its own.
class DrawFrameTest : public FrameTest {};

TEST_F(DrawFrameTest, ModeOutsideTheSevenLeavesOnlyAClearedFrame)
{
    Object object;
    setSizes(object, 250, 250, 250);
    Viewer viewer;
    viewer.place(object);
    // 62 and INT_MAX can really arise from mode text: stepMode turns "12" into "62", and parseMode
    // returns INT_MAX for longer numbers.
    for (int mode : {7, -1, 62, INT_MAX}) {
        // A frame that was already black would pass even if drawFrame did nothing, so each round
        // starts from a filled one.
        std::memset(FrameBuffer, 9, frameBytes);
        drawFrame(object, viewer, mode);
        EXPECT_TRUE(litPixels().empty()) << "mode " << mode;
    }
}
