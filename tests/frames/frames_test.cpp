// Each mode drawn headless from the start-up viewer on the bundled sample mesh,
// compared pixel for pixel with tests/data/golden/sample-mode<N>.pgm.
// KESTRIX_UPDATE_GOLDEN=1 rewrites the golden files instead of comparing:
// only for a change that is meant to change the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "display/image_file.h"
#include "render/draw_frame.h"
#include "render/viewer.h"
#include "scene/object.h"
#include "tests/support/frame_test.h"

namespace {
// The modes whose frames are settled.
const std::vector<int> goldenModes = {0, 1, 2, 3, 4, 5, 6};

std::string goldenPath(int mode)
{
    return sourcePath("tests/data/golden/sample-mode" + std::to_string(mode) + ".pgm");
}

class GoldenFrameTest : public FrameTest {};
}

TEST_F(GoldenFrameTest, EveryModeMatchesItsGoldenFrame)
{
    testing::internal::CaptureStdout();  // the loader's progress lines
    Object object;
    object.loadAsc(sourcePath("assets/sample.asc").c_str(), 1.0f);
    object.computeNormals();
    testing::internal::GetCapturedStdout();
    Viewer viewer;
    viewer.place(object);
    const bool update = std::getenv("KESTRIX_UPDATE_GOLDEN") != nullptr;
    for (int mode : goldenModes) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        drawFrame(object, viewer, mode);
        if (update) {
            ASSERT_TRUE(writeIndexImage(goldenPath(mode), FrameBuffer));
            continue;
        }
        const std::vector<std::uint8_t> golden = readIndexImage(goldenPath(mode));
        ASSERT_EQ(golden.size(), std::size_t(frameBytes)) << "no golden frame at " << goldenPath(mode);
        int differing = 0;
        int first = -1;
        for (int i = 0; i < frameBytes; ++i)
            if (FrameBuffer[i] != golden[i] && differing++ == 0)
                first = i;
        if (differing) {
            const std::string actual = testOutputPath("sample-mode" + std::to_string(mode) + ".actual.pgm");
            writeIndexImage(actual, FrameBuffer);
            ADD_FAILURE() << differing << " pixels differ; the first at (" << first % frameWidth << ", "
                          << first / frameWidth << "): expected " << int(golden[first]) << ", actual "
                          << int(FrameBuffer[first]) << "; the frame drawn is in " << actual;
        }
    }
}
