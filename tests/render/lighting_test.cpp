#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/camera.h"
#include "raster/cpu_path.h"
#include "render/lighting.h"
#include "render/transform.h"
#include "scene/object.h"

namespace {
struct LightingCase {
    const char* name;
    float normal[3];
    float light[3];
    float eye[3];
    int intensity;
};

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The vertex stands at the origin; a light 100 units above it along the normal
// makes the diffuse term 128 and reflects straight back up.
const LightingCase lightingCases[] = {
    {"light and eye along the normal", {0, 0, 1}, {0, 0, 100}, {0, 0, 50}, 255},
    {"eye 45 degrees off the reflection: 95 / 16 truncates to 5", {0, 0, 1}, {0, 0, 100}, {50, 0, 50}, 165},
    {"eye 60 degrees off: 95 / 256 truncates to 0", {0, 0, 1}, {0, 0, 100}, {86.60254f, 0, 50}, 160},
    {"eye behind the reflection adds nothing", {0, 0, 1}, {0, 0, 100}, {0, 0, -50}, 160},
    {"light below the surface keeps the ambient level", {0, 0, 1}, {0, 0, -100}, {0, 0, 50}, 32},
    {"grazing light below 1/128 keeps the ambient level", {0, 0, 1}, {100, 0, 0.7f}, {0, 0, 50}, 32},
    {"light at the vertex", {0, 0, 1}, {0, 0, 0}, {0, 0, 50}, 32},
    {"light within 0.00001 of the vertex", {0, 0, 1}, {0, 0, 0.000005f}, {0, 0, 50}, 32},
    {"eye at the vertex loses only the specular term", {0, 0, 1}, {0, 0, 100}, {0, 0, 0}, 160},
    {"light not a number", {0, 0, 1}, {nan, 0, 100}, {0, 0, 50}, 32},
    {"eye not a number loses only the specular term", {0, 0, 1}, {0, 0, 100}, {0, nan, 50}, 160},
    {"a vertex without a normal", {0, 0, 0.0000001f}, {0, 0, 100}, {0, 0, 50}, 32},
    {"a sum above 255 is held at 255", {0, 0, 2}, {0, 0, 100}, {0, 0, 50}, 255},
    {"a diffuse term beyond the integers is held at 255", {0, 0, 1e30f}, {0, 0, 100}, {0, 0, 50}, 255},
    // l·N = 0.6 gives 76, and R = -l + N × 76 / 64 = (-0.8, 0, 0.5875): the eye on the
    // exact mirror ray (-0.8, 0, 0.6) is just off R, and 95 × s⁸ = 94.96 truncates to 94.
    {"reflection built from the integer diffuse term", {0, 0, 1}, {80, 0, 60}, {-80, 0, 60}, 76 + 94 + 32},
};
}

TEST(Lighting, IntensityFollowsDiffuseSpecularAndAmbient)
{
    Object object;
    Vertex* vertex = new Vertex(object, 0, 0, 0);
    for (const LightingCase& c : lightingCases) {
        SCOPED_TRACE(c.name);
        vertex->nx = c.normal[0];
        vertex->ny = c.normal[1];
        vertex->nz = c.normal[2];
        const Light light{c.light[0], c.light[1], c.light[2]};
        Camera camera;
        camera.setLookAt(c.eye[0], c.eye[1], c.eye[2], 0, 0, 1000);
        camera.eye[0] = c.eye[0];  // the basis is not needed, only the eye
        camera.eye[1] = c.eye[1];
        camera.eye[2] = c.eye[2];
        vertex->intensity = -1;
        vertex->computeLighting(light, camera);
        EXPECT_EQ(vertex->intensity, c.intensity);
    }
}

TEST(Lighting, VertexOffTheOriginUsesItsOwnPosition)
{
    // The same head-on geometry as the first case, moved away from the origin:
    // the light and eye distances are differences from the vertex.
    Object object;
    Vertex* vertex = new Vertex(object, 1000, -2000, 500);
    vertex->nx = 0;
    vertex->ny = 0;
    vertex->nz = 1;
    Camera camera;
    camera.setLookAt(1050, -2000, 550, 0, 0, 0);
    vertex->computeLighting(Light{1000, -2000, 600}, camera);
    EXPECT_EQ(vertex->intensity, 165);
}

TEST(Lighting, TheVertexPassLightsAsComputeLightingOnEveryPath)
{
    // Five vertices a case: four share the lanes of one register on the AVX2
    // path and the fifth is lit on its own.
    const CpuPath previous = activeCpuPath();
    for (CpuPath path : supportedCpuPaths()) {
        SCOPED_TRACE(cpuPathName(path));
        ASSERT_TRUE(useCpuPath(path));
        for (const LightingCase& c : lightingCases) {
            SCOPED_TRACE(c.name);
            Object object;
            for (int i = 0; i < 5; ++i) {
                Vertex* vertex = new Vertex(object, 0, 0, 0);
                vertex->nx = c.normal[0];
                vertex->ny = c.normal[1];
                vertex->nz = c.normal[2];
                vertex->intensity = -1;
            }
            Camera camera;
            camera.setLookAt(c.eye[0], c.eye[1], c.eye[2], 0, 0, 1000);
            camera.eye[0] = c.eye[0];
            camera.eye[1] = c.eye[1];
            camera.eye[2] = c.eye[2];
            transformAndLightVertices(object.vertices, camera, Light{c.light[0], c.light[1], c.light[2]});
            for (const Vertex* v = object.vertices; v; v = v->next)
                EXPECT_EQ(v->intensity, c.intensity);
        }
    }
    useCpuPath(previous);
}
