/*
 * Checks the z-buffered mode through drawZBuffered: which faces it leaves out, that the nearer
 * face shows at a pixel whatever the list order, and that a frame does not depend on the one
 * before. Faces are made with HandMesh and lit from the eye, and the result is read from the
 * frame. Since depth is settled per pixel, the mode has no use for the sort, and its fields must
 * come out untouched.
 */
#include <gtest/gtest.h>

#include <vector>

#include "display/frame.h"
#include "raster/depth_triangle.h"
#include "render/lighting.h"
#include "scene/object.h"
#include "tests/render/hand_mesh.h"
#include "tests/support/frame_test.h"

namespace {
// At the eye: a corner whose normal points back at the eye is lit head-on.
const Light lightAtEye{0, 0, 0};

struct ZCullCase {
    const char* name;
    bool towardEye;
    float nearestDepth;
    bool cornerWithoutNormal;
    bool drawn;
};
// Unlike in the sort, a far mean depth is no reason to leave a face out: the face at 60000 has to
// appear.
const ZCullCase zCullCases[] = {
    {"a face toward the eye", true, 640, false, true},
    {"a face away from the eye", false, 640, false, false},
    {"a face away with a corner lacking a normal", false, 640, true, true},
    {"a corner nearer than the limit", true, 9.5f, false, false},
    {"a corner nearer than the limit, lacking a normal", true, 9.5f, true, false},
    {"a corner exactly at the limit", true, 10, false, true},
    {"a mean depth far beyond the sorting table", true, 60000, false, true},
};
}

TEST_F(FrameTest, ZBufferedModeCullsLikeTheSortWithoutItsDepthLimit)
{
    for (const ZCullCase& c : zCullCases) {
        SCOPED_TRACE(c.name);
        HandMesh mesh;
        // In the near cases only the last corner comes close and the other two stay at 640. For
        // 60000 all three corners move out, so the mean depth is 60000 as well.
        const float depth = c.nearestDepth > 640 ? c.nearestDepth : 640;
        Vertex* a = mesh.corner(300, 200, depth);
        Vertex* b = mesh.corner(340, 200, depth);
        Vertex* last = mesh.corner(300, 260, c.nearestDepth);
        last->noNormal = c.cornerWithoutNormal;
        Triangle* t = mesh.face(a, b, last, c.towardEye);
        // Marks that the draw must leave alone. Any sorting or flagging of the triangle would
        // overwrite them.
        t->sortKey = -7;
        t->visible = -7;
        clearFrame();
        mesh.object.drawZBuffered(mesh.camera, lightAtEye);
        EXPECT_EQ(!litPixels().empty(), c.drawn);
        EXPECT_EQ(t->sortKey, -7);
        EXPECT_EQ(t->visible, -7);
        EXPECT_EQ(mesh.object.sortedTriangles, nullptr);
    }
}

TEST_F(FrameTest, ZBufferedModeShowsTheNearerFaceAtEveryPixelInAnyListOrder)
{
    // Two faces on one footprint: one flat at depth 640 and lit head-on, one
    // leaning from depth 600 on the left to 700 on the right, lit at the ambient
    // 32 because its corners have no normal length. They cross at column 335.
    for (bool flatFirst : {true, false}) {
        SCOPED_TRACE(flatFirst ? "flat face first in the list" : "leaning face first in the list");
        HandMesh mesh;
        // Kept outside the lambda because the intensity that the draw gives these corners is read
        // afterwards.
        std::vector<Vertex*> flat;
        auto addFlat = [&] {
            flat = {mesh.corner(300, 200, 640), mesh.corner(380, 200, 640), mesh.corner(300, 280, 640)};
            for (Vertex* v : flat)
                v->nx = -1;
            mesh.face(flat[0], flat[1], flat[2]);
        };
        auto addLeaning = [&] {
            mesh.face(mesh.corner(300, 200, 600), mesh.corner(380, 200, 700), mesh.corner(300, 280, 600));
        };
        // The list runs from the newest face to the oldest.
        if (flatFirst) {
            addLeaning();
            addFlat();
        } else {
            addFlat();
            addLeaning();
        }
        clearFrame();
        mesh.object.drawZBuffered(mesh.camera, lightAtEye);
        // The checks below tell the faces apart by brightness alone, so the flat one must be
        // brighter than the ambient 32.
        ASSERT_GT(flat[0]->intensity, 32);
        // Across the screen 1 / depth is linear, so the faces cross at (1/600 - 1/640) / (1/600 -
        // 1/700) = 0.4375 of the 80 columns, which is column 335. Left of it the leaning face is
        // nearer and shows 32; right of it the flat one shows.
        EXPECT_EQ(at(310, 210), 32);
        EXPECT_GT(at(370, 202), 32);
        EXPECT_EQ(at(301, 270), 32);
        EXPECT_GT(at(360, 210), 32);
    }
}

TEST_F(FrameTest, ZBufferedModeStartsEveryFrameFromAClearedZBuffer)
{
    HandMesh mesh;
    mesh.flatFace(300, 200, 40, 640);
    mesh.object.drawZBuffered(mesh.camera, lightAtEye);
    const std::vector<Pixel> first = litPixels();
    // Two empty frames would also compare equal.
    ASSERT_FALSE(first.empty());
    // This clears the picture only. The depths of the first draw are still in the z-buffer unless
    // drawZBuffered resets them itself.
    clearFrame();
    mesh.object.drawZBuffered(mesh.camera, lightAtEye);
    EXPECT_EQ(litPixels(), first);
}
