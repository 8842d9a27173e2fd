// Every mode drawn on every instruction-set path this CPU runs, from views
// near and far, turned and lit from several sides, compared byte for byte
// with the generic path's frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "raster/cpu_path.h"
#include "raster/depth_triangle.h"
#include "render/draw_frame.h"
#include "render/viewer.h"
#include "scene/object.h"
#include "tests/support/frame_test.h"

namespace {
struct View {
    const char* name;
    HeldKey key;
    // Number of applyHeldKeys calls made with the key held; at 0 the loop never runs, so the key
    // named has no effect and the view stays as place left it.
    int frames;
};
const View views[] = {
    {"start-up view", heldLight, 0}, {"light circled", heldLight, 40}, {"turned left", heldLeft, 25},
    {"looked down", heldDown, 30},   {"flown close", heldForward, 5},  {"backed away", heldBack, 30},
};

class CpuPathFrameTest : public FrameTest {
protected:
    void TearDown() override
    {
        // Runs after a failed ASSERT too, so a test that stops midway does not leave its path
        // active for the tests that follow.
        useCpuPath(previous_);
        FrameTest::TearDown();
    }

private:
    // Read when the fixture is constructed, before the test body switches paths.
    CpuPath previous_ = activeCpuPath();
};
}

TEST_F(CpuPathFrameTest, EveryPathDrawsTheFramesOfTheGenericOne)
{
    Object object;
    loadQuietly(object, sourcePath("assets/sample.asc"));
    const std::vector<CpuPath> paths = supportedCpuPaths();
    std::string ran;
    for (CpuPath path : paths)
        ran += std::string(" ") + cpuPathName(path);
    // The list depends on the CPU, so a pass covers only the paths recorded here.
    RecordProperty("paths", ran);
    std::printf("paths run:%s\n", ran.c_str());

    for (const View& view : views) {
        Viewer viewer;
        viewer.place(object);
        viewer.held[view.key] = 1;
        for (int i = 0; i < view.frames; ++i)
            viewer.applyHeldKeys();
        for (int mode = 0; mode <= 6; ++mode) {
            SCOPED_TRACE(std::string(view.name) + ", mode " + std::to_string(mode));
            // Selected again for each mode, because the loop below leaves the last path of the
            // list active.
            ASSERT_TRUE(useCpuPath(CpuPath::generic));
            drawFrame(object, viewer, mode);
            // Copied, since each later drawFrame writes to the same FrameBuffer.
            const std::vector<std::uint8_t> generic(FrameBuffer, FrameBuffer + frameBytes);
            const std::vector<float> genericDepths(ZBuffer, ZBuffer + frameBytes);
            // More than 100 pixels must be nonzero; otherwise blank frames would match each other
            // and pass.
            EXPECT_GT(frameBytes - std::count(generic.begin(), generic.end(), 0), 100);
            for (CpuPath path : paths) {
                SCOPED_TRACE(cpuPathName(path));
                ASSERT_TRUE(useCpuPath(path));
                drawFrame(object, viewer, mode);
                EXPECT_EQ(frameDifference(generic.data(), FrameBuffer, "generic", cpuPathName(path)), "");
                if (mode == 6) {
                    EXPECT_EQ(depthDifference(genericDepths.data(), ZBuffer, "generic", cpuPathName(path)), "");
                }
            }
        }
    }
}
