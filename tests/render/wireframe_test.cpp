/*
 * Draws hand-made faces in the two line modes and compares the pixels with known values. Each test
 * builds a HandMesh, draws its object through its camera and reads the frame back with the
 * fixture's helpers. The plain wireframe adds intensities to what is already in the frame, so it
 * needs an empty one; the depth-cued wireframe writes greys down to black, so the tests that read
 * its colours fill the frame with background first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/frame.h"
#include "scene/object.h"
#include "tests/render/hand_mesh.h"
#include "tests/support/frame_test.h"

namespace {
// A value no mode writes here, so that edges drawn in black still show.
constexpr std::uint8_t background = 7;

void fillFrame(std::uint8_t value)
{
    std::memset(FrameBuffer, value, frameBytes);
}
}

TEST_F(FrameTest, WireframeAddsItsEdgesAndDoublesTheCorners)
{
    HandMesh mesh;
    // The right angle is at column 320, row 240, and both legs are 4 pixels long, so each edge
    // covers five whole pixels.
    mesh.flatFace(320, 240, 4, 640);
    mesh.object.drawWireframe(mesh.camera);
    // Straight and diagonal edges at full intensity; each corner ends two edges.
    EXPECT_EQ(rowValues(240, 320, 324), (std::vector<int>{126, 63, 63, 63, 126}));
    EXPECT_EQ(rowValues(241, 320, 324), (std::vector<int>{63, 0, 0, 63, 0}));
    EXPECT_EQ(rowValues(242, 320, 324), (std::vector<int>{63, 0, 63, 0, 0}));
    EXPECT_EQ(rowValues(243, 320, 324), (std::vector<int>{63, 63, 0, 0, 0}));
    EXPECT_EQ(rowValues(244, 320, 324), (std::vector<int>{126, 0, 0, 0, 0}));
    // Three edges of five pixels share three corners: 15 - 3 = 12.
    EXPECT_EQ(litPixels().size(), 12u);
}

struct CullCase {
    const char* name;
    bool towardEye;
    float nearestDepth;
    bool cornerWithoutNormal;
    bool drawnByWireframe;
    bool drawnByDepthCued;
};
// A missing corner normal keeps a face turned away only in the depth-cued mode. The depth limit
// comes before that in both modes: 9.5 drops the face with or without a normal, and 10 itself is
// still drawn.
const CullCase cullCases[] = {
    {"a face toward the eye", true, 640, false, true, true},
    {"a face away from the eye", false, 640, false, false, false},
    {"a face away with a corner lacking a normal", false, 640, true, false, true},
    {"a corner nearer than the limit", true, 9.5f, false, false, false},
    {"a corner nearer than the limit, lacking a normal", true, 9.5f, true, false, false},
    {"a corner exactly at the limit", true, 10, false, true, true},
};

TEST_F(FrameTest, BothLineModesCullTheirOwnWay)
{
    for (const CullCase& c : cullCases) {
        SCOPED_TRACE(c.name);
        for (bool depthCued : {false, true}) {
            SCOPED_TRACE(depthCued ? "depth-cued" : "antialiased");
            HandMesh mesh;
            Vertex* a = mesh.corner(300, 200, 640);
            Vertex* b = mesh.corner(340, 200, 640);
            // Only this corner takes the depth of the case, so the near cases show that a single
            // corner is enough to drop the whole face.
            Vertex* last = mesh.corner(300, 260, c.nearestDepth);
            last->noNormal = c.cornerWithoutNormal;
            mesh.face(a, b, last, c.towardEye);
            clearFrame();
            if (depthCued)
                mesh.object.drawDepthCuedWireframe(mesh.camera);
            else
                mesh.object.drawWireframe(mesh.camera);
            EXPECT_EQ(!litPixels().empty(), depthCued ? c.drawnByDepthCued : c.drawnByWireframe);
        }
    }
}

struct CueCase {
    const char* name;
    std::vector<float> depths;  // one face each, top edges on rows 40, 80, ...
    std::vector<int> colors;
};
// The grey is 255 × (farthest - key) / (farthest - nearest). Halfway that is 127.5, drawn as 128,
// and 101 in the range 100 to 103 gives 255 × 2 / 3 = 170. With one key for all faces the range is
// 0 and there is nothing to divide by; those faces are white.
const CueCase cueCases[] = {
    {"white at the nearest key, black at the farthest, linear between", {100, 200, 300}, {255, 128, 0}},
    {"the range is the frame's own", {1000, 2000, 3000}, {255, 128, 0}},
    {"a single face is the nearest, so white", {700}, {255}},
    {"faces all at one key are all white", {300, 300}, {255, 255}},
    {"a narrow range", {100, 101, 102, 103}, {255, 170, 85, 0}},
};

TEST_F(FrameTest, DepthCuedWireframeGreysEachFaceByItsKey)
{
    for (const CueCase& c : cueCases) {
        SCOPED_TRACE(c.name);
        HandMesh mesh;
        // Faces 20 pixels high on rows 40 apart do not touch, so no edge covers another one's
        // sample.
        for (std::size_t i = 0; i < c.depths.size(); ++i)
            mesh.flatFace(100, 40 * double(i + 1), 20, c.depths[i]);
        fillFrame(background);
        mesh.object.drawDepthCuedWireframe(mesh.camera);
        std::vector<int> colors;
        for (std::size_t i = 0; i < c.depths.size(); ++i)
            colors.push_back(at(110, 40 * int(i + 1)));  // the middle of the face's top edge
        EXPECT_EQ(colors, c.colors);
    }
}

TEST_F(FrameTest, DepthCuedWireframeDrawsNearerEdgesOverFartherOnes)
{
    HandMesh mesh;
    mesh.flatFace(320, 240, 32, 100);  // its left edge is column 320
    mesh.flatFace(300, 250, 40, 300);  // its top edge, row 250, crosses that column
    fillFrame(background);
    mesh.object.drawDepthCuedWireframe(mesh.camera);
    // The two keys are the ends of the range, so one face is white and the other black, and the
    // crossing shows which was drawn last. The pixels on both sides must be 0 and not background,
    // which proves that the black edge really runs through the crossing.
    EXPECT_EQ(at(320, 250), 255);
    EXPECT_EQ(at(310, 250), 0);
    EXPECT_EQ(at(330, 250), 0);
}
