// The approach path of kestrix-bench flies at the mesh as `a` held does, and
// never reaches a view whose depth keys the sorting table cannot hold.
#include <gtest/gtest.h>

#include "render/camera.h"
#include "scene/object.h"
#include "tools/bench/viewer_path.h"

namespace {
// An object with no records, only the box and extents the loader would have left.
void setBox(Object& object, float x0, float x1, float y0, float y1, float z0, float z1)
{
    object.minX = x0, object.maxX = x1, object.minY = y0, object.maxY = y1, object.minZ = z0, object.maxZ = z1;
    object.sizeX = x1 - x0, object.sizeY = y1 - y0, object.sizeZ = z1 - z0;
}
}

TEST(ViewerWalk, ApproachFliesThroughTheMeshAndBeginsAgain)
{
    Object object;
    setBox(object, -125, 125, -100, 100, -60, 60);
    ViewerWalk walk(object, ViewerPath::approach);
    Viewer start;
    start.place(object);
    int frames = 0;
    float lastX = walk.viewer().eyePosition[0];
    while (walk.restarts() == 0 && frames < 1000) {
        EXPECT_TRUE(sortRangeHolds(object, walk.viewer()));
        walk.advance();
        ++frames;
        if (walk.restarts() == 0) {
            EXPECT_LT(walk.viewer().eyePosition[0], lastX) << "each step is one held `a` towards -x";
            lastX = walk.viewer().eyePosition[0];
        }
    }
    // From x = 500 in steps of 0.2 × 62.5 until the box's far side at x = -125 is less than 10 ahead.
    EXPECT_EQ(frames, 50);
    EXPECT_EQ(walk.viewer().eyePosition[0], start.eyePosition[0]);
    EXPECT_EQ(walk.viewer().heading, start.heading);
}

TEST(ViewerWalk, ApproachNeverLeavesAViewBeyondTheSortingTable)
{
    // A mesh far down the view axis: the start view already keys beyond the
    // table, and the path stays at the start view rather than fly on.
    Object object;
    setBox(object, -20250, -20000, -100, 100, -60, 60);
    EXPECT_FALSE(sortRangeHolds(object, ViewerWalk(object, ViewerPath::start).viewer()));
    ViewerWalk walk(object, ViewerPath::approach);
    const float startX = walk.viewer().eyePosition[0];
    for (int i = 0; i < 5; ++i)
        walk.advance();
    EXPECT_EQ(walk.viewer().eyePosition[0], startX);
    EXPECT_EQ(walk.restarts(), 5);
}

TEST(ViewerWalk, OrbitTurnsAsTheLeftArrowHeld)
{
    Object object;
    setBox(object, -125, 125, -100, 100, -60, 60);
    ViewerWalk walk(object, ViewerPath::orbit);
    for (int i = 0; i < 4; ++i)
        walk.advance();
    EXPECT_EQ(walk.viewer().heading, 182.0f);
    EXPECT_EQ(walk.viewer().eyePosition[0], 500.0f);
    ViewerWalk still(object, ViewerPath::start);
    still.advance();
    EXPECT_EQ(still.viewer().heading, 180.0f);
}
