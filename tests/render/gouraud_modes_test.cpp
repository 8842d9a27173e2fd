#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/frame.h"
#include "raster/lines.h"
#include "raster/shaded_triangle.h"
#include "render/lighting.h"
#include "scene/object.h"
#include "tests/render/hand_mesh.h"
#include "tests/support/frame_test.h"

namespace {
struct ScreenCorner {
    double x, y;
};

// The frame that the primitives give for one face: the fill from the corners
// truncated toward zero, then, when outlined, the three edges from the
// unrounded corners.
void drawByHand(const ScreenCorner (&c)[3], const std::int32_t (&shades)[3], bool outline)
{
    ShadedPoint p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = {std::int32_t(c[i].x), std::int32_t(c[i].y), shades[i]};
    const ShadedPoint* const corners[3] = {&p[0], &p[1], &p[2]};
    drawShadedTriangle(corners);
    if (outline)
        for (int i = 0; i < 3; ++i)
            drawClippedLine(float(c[i].x), float(c[i].y), float(c[(i + 1) % 3].x), float(c[(i + 1) % 3].y), 255);
}

std::vector<std::uint8_t> frameCopy()
{
    return {FrameBuffer, FrameBuffer + frameBytes};
}

Triangle* faceAt(HandMesh& mesh, const ScreenCorner (&c)[3], float depth, Material* material)
{
    Triangle* t = mesh.face(mesh.corner(c[0].x, c[0].y, depth), mesh.corner(c[1].x, c[1].y, depth),
                            mesh.corner(c[2].x, c[2].y, depth));
    t->material = material;
    return t;
}

// Reaches off the left of the frame from a corner at a fractional column, so
// that the outline cut at column 0 lands on another row than the fill's corner would give.
const ScreenCorner farCorners[3] = {{-100.5, 100.5}, {200.75, 150.25}, {50.5, 300.75}};
const ScreenCorner nearCorners[3] = {{20.25, 120.5}, {150.5, 110.75}, {90.75, 250.25}};
}

TEST_F(FrameTest, ColourModesFillFarthestFirstAndOutlineEachFaceRightAfterItsFill)
{
    for (bool outline : {false, true}) {
        SCOPED_TRACE(outline ? "outlined" : "filled");
        HandMesh mesh;
        Material* red = new Material(mesh.object, "\"r255g0b0a0\"");
        // The nearer face comes first in the list, so only the sort puts it last.
        faceAt(mesh, farCorners, 1280, red);
        faceAt(mesh, nearCorners, 640, mesh.object.defaultMaterial);
        Vertex* anyCorner = mesh.object.vertices;
        anyCorner->intensity = -7;

        clearFrame();
        drawByHand(farCorners, {red->colorIndex, red->colorIndex, red->colorIndex}, outline);
        const std::uint8_t index = mesh.object.defaultMaterial->colorIndex;
        drawByHand(nearCorners, {index, index, index}, outline);
        const std::vector<std::uint8_t> expected = frameCopy();

        clearFrame();
        mesh.object.drawSortedTriangles(mesh.camera, outline);
        EXPECT_TRUE(frameCopy() == expected) << "differs from fill and outline drawn face by face";
        EXPECT_EQ(anyCorner->intensity, -7) << "the colour modes leave the lighting alone";
    }
}

TEST_F(FrameTest, OutlinesFollowTheProjectionNotTheFillsCorners)
{
    // The outline of the far face drawn through truncated corners cuts the
    // frame's left edge one row higher; the mode must not do that.
    drawByHand(farCorners, {9, 9, 9}, true);
    const std::vector<std::uint8_t> fromProjection = frameCopy();
    clearFrame();
    const ScreenCorner truncated[3] = {{-100, 100}, {200, 150}, {50, 300}};
    drawByHand(truncated, {9, 9, 9}, true);
    ASSERT_FALSE(frameCopy() == fromProjection);

    HandMesh mesh;
    faceAt(mesh, farCorners, 1280, mesh.object.defaultMaterial)->material->colorIndex = 9;
    clearFrame();
    mesh.object.drawSortedTriangles(mesh.camera, true);
    EXPECT_TRUE(frameCopy() == fromProjection);
}

namespace {

struct OutlineCase {
    const char* name;
    ScreenCorner corners[3];
    float nearestDepth;
    bool outlined;
};
const OutlineCase outlineCases[] = {
    {"a face flat on one row is outlined, not filled", {{300, 200}, {310, 200}, {305, 200}}, 640, true},
    {"a corner beyond column 32767 stops the fill, not the outline", {{100, 200}, {40000, 210}, {100, 300}}, 640, true},
    {"a corner nearer than the limit drops both", {{300, 200}, {340, 200}, {300, 260}}, 9.5f, false},
};
}

TEST_F(FrameTest, OutlinedModeOutlinesWhatTheFillRejects)
{
    for (const OutlineCase& c : outlineCases) {
        SCOPED_TRACE(c.name);
        if (c.outlined)
            for (int i = 0; i < 3; ++i)
                drawClippedLine(float(c.corners[i].x), float(c.corners[i].y), float(c.corners[(i + 1) % 3].x),
                                float(c.corners[(i + 1) % 3].y), 255);
        const std::vector<std::uint8_t> expected = frameCopy();
        HandMesh mesh;
        mesh.face(mesh.corner(c.corners[0].x, c.corners[0].y, 640), mesh.corner(c.corners[1].x, c.corners[1].y, 640),
                  mesh.corner(c.corners[2].x, c.corners[2].y, c.nearestDepth));
        clearFrame();
        mesh.object.drawSortedTriangles(mesh.camera, true);
        EXPECT_EQ(litPixels().empty(), !c.outlined);
        EXPECT_TRUE(frameCopy() == expected) << "differs from the three outline edges alone";
        clearFrame();
    }
}

TEST_F(FrameTest, LitModeShadesEachCornerWithItsIntensity)
{
    // The light at the eye and normals back at it: the corner on the view axis
    // is lit head-on and seen along its reflection, the others less.
    HandMesh mesh;
    const ScreenCorner corners[3] = {{320, 240}, {420.5, 250.25}, {330.75, 400.5}};
    Triangle* t = faceAt(mesh, corners, 640, mesh.object.defaultMaterial);
    Vertex* behind = mesh.corner(100, 100, -50);  // in no face, behind the eye: lit all the same
    for (Vertex* v = mesh.object.vertices; v; v = v->next) {
        v->nx = -1;
        v->intensity = -7;
    }
    const Light light{0, 0, 0};
    clearFrame();
    mesh.object.drawLitTriangles(mesh.camera, light);
    const std::vector<std::uint8_t> drawn = frameCopy();

    EXPECT_EQ(t->v0->intensity, 255);
    EXPECT_GT(t->v1->intensity, 32);
    EXPECT_LT(t->v1->intensity, 255);
    EXPECT_NE(behind->intensity, -7);
    clearFrame();
    drawByHand(corners, {t->v0->intensity, t->v1->intensity, t->v2->intensity}, false);
    EXPECT_TRUE(drawn == frameCopy()) << "differs from the fill of the lit corners";
    EXPECT_EQ(at(320, 240), 255);
}

TEST_F(FrameTest, FilledModesFillNothingWhenAKeyLeavesTheSortingTable)
{
    for (int mode : {3, 5}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        HandMesh mesh;
        mesh.flatFace(300, 200, 40, 640);
        mesh.flatFace(300, 200, 40, 20000);
        const char* message = "";
        try {
            if (mode == 3)
                mesh.object.drawSortedTriangles(mesh.camera, true);
            else
                mesh.object.drawLitTriangles(mesh.camera, Light{0, 0, 0});
        } catch (const RendererException& e) {
            message = e.message;
        }
        EXPECT_STREQ(message, "Out of radius in sorting table.");
        EXPECT_TRUE(litPixels().empty());
    }
}
