#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "raster/cpu_path.h"
#include "raster/fixed.h"
#include "render/camera.h"
#include "render/lighting.h"
#include "render/transform.h"
#include "scene/object.h"
#include "tests/support/frame_test.h"

namespace {
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Rows that hand a vertex's x, y, z straight on as viewRight, viewUp and
// viewDepth, so a case places its point in view space directly.
Camera straightRows()
{
    Camera c{};
    c.rightAxis[0] = 1;
    c.upAxis[1] = 1;
    c.forwardAxis[2] = 1;
    return c;
}
}

TEST(TransformTest, RowsMeasureFromTheEye)
{
    Object object;
    Vertex* origin = new Vertex(object, 0, 0, 0);
    Vertex* p = new Vertex(object, -6, 1, 2);
    Camera camera;
    camera.setLookAt(10, 0, 0, 0, 0, 0);
    origin->transformToView(camera);
    EXPECT_EQ(origin->viewUp, 0);
    EXPECT_EQ(origin->viewRight, 0);
    EXPECT_EQ(origin->viewDepth, 10);
    p->transformToView(camera);
    EXPECT_EQ(p->viewUp, 2);
    EXPECT_EQ(p->viewRight, 1);  // the +y side of the object is right of the centre
    EXPECT_EQ(p->viewDepth, 16);
}

TEST(TransformTest, EachRowIsSummedInDoubleAndStoredOnce)
{
    // In floats 2^24 + 1 + 1 stays 2^24; in double it is 2^24 + 2, a float.
    Object object;
    Vertex* v = new Vertex(object, 16777216, 1, 1);
    Camera camera{};
    for (float* axis : {camera.upAxis, camera.rightAxis, camera.forwardAxis})
        axis[0] = axis[1] = axis[2] = 1;
    camera.forwardOffset = 0.5f;
    v->transformToView(camera);
    EXPECT_EQ(v->viewUp, 16777218.0f);
    EXPECT_EQ(v->viewRight, 16777218.0f);
    EXPECT_EQ(v->viewDepth, 16777218.0f);  // + 0.5 rounds back to the even float
}

TEST_F(FrameTest, PointModeDrawsEachVertexBeyondTheNearLimitAsOneWhitePixel)
{
    // Vertex (right, up, depth); at depth 640 the pixel is (320 + right, 240 - up).
    struct Case {
        const char* name;
        float right, up, depth;
        std::vector<Pixel> written;
    };
    const Case cases[] = {
        {"on the axis", 0, 0, 100, {{320, 240}}},
        {"exactly at the near limit", 0, 0, 10, {}},
        {"just beyond the near limit", 0, 0, 10.000001f, {{320, 240}}},
        {"between the eye and the limit", 0, 0, 5, {}},
        {"behind the eye", 0, 0, -100, {}},
        {"far away on the axis", 0, 0, 1e30f, {{320, 240}}},
        {"right and up", 40, 60, 640, {{360, 180}}},
        {"1.9 truncates to column 1", -318.1f, 0, 640, {{1, 240}}},
        {"-0.7 truncates to column 0, never plotted", -320.7f, 0, 640, {}},
        {"0.5 truncates to column 0, never plotted", -319.5f, 0, 640, {}},
        {"639.9 truncates to column 639", 319.9f, 0, 640, {{639, 240}}},
        {"479.9 truncates to row 479", 0, -239.9f, 640, {{320, 479}}},
        {"0.5 truncates to row 0, never plotted", 0, 239.5f, 640, {}},
        {"right of the frame", 320, 0, 640, {}},
        {"below the frame", 0, -240, 640, {}},
        {"beyond 32 bits right, just past the limit", 1e30f, 0, 10.5f, {}},
        {"beyond 32 bits left", -1e30f, 0, 10.5f, {}},
        {"beyond 32 bits up", 0, 1e30f, 10.5f, {}},
        {"depth not a number", 0, 0, notANumber, {}},
        {"right not a number", notANumber, 0, 100, {}},
        {"up infinite", 0, infinity, 100, {}},
    };
    const Camera camera = straightRows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearFrame();
        Object object;
        new Vertex(object, c.right, c.up, c.depth);
        object.vertexCount = 1;
        object.drawPoints(camera);
        EXPECT_EQ(pixelsWithValue(255), c.written);
        EXPECT_EQ(litPixels(), c.written);
    }
}

TEST_F(FrameTest, PointModeTransformsEveryVertexAndDrawsOnlyThoseInFront)
{
    Object object;
    Vertex* behind = new Vertex(object, 30, 0, 0);
    Vertex* atLimit = new Vertex(object, 0, 0, 0);
    Vertex* seen = new Vertex(object, -6, 1, 2);
    object.vertexCount = 3;
    Camera camera;
    camera.setLookAt(10, 0, 0, 0, 0, 0);
    object.drawPoints(camera);
    EXPECT_EQ(litPixels(), (std::vector<Pixel>{{360, 160}}));
    EXPECT_EQ(behind->viewDepth, -20);
    EXPECT_EQ(atLimit->viewDepth, 10);
    EXPECT_EQ(seen->viewDepth, 16);
}

TEST_F(FrameTest, PointModeLeavesTheFrameEmptyWhenEverythingIsBehindTheEye)
{
    Object object;
    for (int i = 0; i < 50; ++i)
        new Vertex(object, float(20 + i), float(i - 25), float(25 - i));
    object.vertexCount = 50;
    Camera camera;
    camera.setLookAt(10, 0, 0, 0, 0, 0);
    object.drawPoints(camera);
    EXPECT_TRUE(litPixels().empty());
}

TEST_F(FrameTest, PointModeCameraWithoutDirectionDrawsNothing)
{
    // Eye on the target: every row is zero, so every depth is 0.
    Object object;
    new Vertex(object, 0, 0, 0);
    new Vertex(object, 100, 50, 25);
    object.vertexCount = 2;
    Camera camera;
    camera.setLookAt(3, 3, 3, 3, 3, 3);
    object.drawPoints(camera);
    EXPECT_TRUE(litPixels().empty());
    // Straight down: right and up are zero, so whatever is ahead lands on the centre.
    camera.setLookAt(0, 0, 100, 0, 0, 0);
    object.drawPoints(camera);
    EXPECT_EQ(litPixels(), (std::vector<Pixel>{{320, 240}}));
}

namespace {
// A value for a vertex field: mostly ordinary, now and then zero, huge,
// infinite or not a number, so that projections leave the integer range.
float field(std::mt19937& random, double spread)
{
    const int kind = int(random() % 40);
    if (kind == 0)
        return 0;
    if (kind == 1)
        return notANumber;
    if (kind == 2)
        return random() % 2 ? infinity : -infinity;
    if (kind == 3)
        return random() % 2 ? 1e30f : -1e30f;
    if (kind == 4)
        return float(double(random() % 2001) / 1000 - 1) * 0.00001f;  // a normal too short to light
    return float((double(random()) / 4294967296.0 * 2 - 1) * spread);
}

struct PassResult {
    float viewUp, viewRight, viewDepth, screenX, screenY, invDepth;
    std::int32_t screenColumn, screenRow, intensity;
    // The same bits, except that any two values that are not numbers are alike:
    // which of its operands' signs and payloads an operation keeps depends on
    // how the compiler ordered them, and nothing drawn depends on it.
    bool operator==(const PassResult& o) const
    {
        const float* a = &viewUp;
        const float* b = &o.viewUp;
        for (int i = 0; i < 6; ++i)
            if (!(std::isnan(a[i]) && std::isnan(b[i])) && std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
                return false;
        return screenColumn == o.screenColumn && screenRow == o.screenRow && intensity == o.intensity;
    }
};

PassResult resultOf(const Vertex& v)
{
    return {v.viewUp,   v.viewRight,    v.viewDepth, v.screenX,  v.screenY,
            v.invDepth, v.screenColumn, v.screenRow, v.intensity};
}
}

TEST(TransformTest, TheVertexPassOnEveryPathGivesWhatEachVertexAloneGives)
{
    std::mt19937 random(4242);
    Object object;
    for (int i = 0; i < 4003; ++i) {  // not a whole number of fours
        Vertex* v = new Vertex(object, field(random, 300), field(random, 300), field(random, 300));
        v->nx = field(random, 1);
        v->ny = field(random, 1);
        v->nz = field(random, 1);
    }
    const CpuPath previous = activeCpuPath();
    for (int view = 0; view < 20; ++view) {
        Camera camera;
        camera.setLookAt(field(random, 800), field(random, 800), field(random, 800), field(random, 50),
                         field(random, 50), field(random, 50));
        const Light light{field(random, 500), field(random, 500), field(random, 500)};
        std::vector<PassResult> alone;
        for (Vertex* v = object.vertices; v; v = v->next) {
            v->transformToView(camera);
            v->computeLighting(light, camera);
            const double x = 320.0 + double(v->viewRight) * 640.0 / double(v->viewDepth);
            const double y = 240.0 - double(v->viewUp) * 640.0 / double(v->viewDepth);
            alone.push_back({v->viewUp, v->viewRight, v->viewDepth, float(x), float(y),
                             float(1.0 / double(v->viewDepth)), truncToInt(x), truncToInt(y), v->intensity});
        }
        for (CpuPath path : supportedCpuPaths()) {
            SCOPED_TRACE(cpuPathName(path));
            ASSERT_TRUE(useCpuPath(path));
            transformAndLightVertices(object.vertices, camera, light);
            std::size_t i = 0;
            for (const Vertex* v = object.vertices; v; v = v->next, ++i)
                ASSERT_EQ(resultOf(*v), alone[i]) << "view " << view << ", vertex " << i;
        }
    }
    useCpuPath(previous);
}
