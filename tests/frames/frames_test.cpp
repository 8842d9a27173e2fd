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
    Object object;
    loadQuietly(object, sourcePath("assets/sample.asc"));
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
        if (const std::string difference = frameDifference(golden.data(), FrameBuffer); !difference.empty()) {
            const std::string actual = testOutputPath("sample-mode" + std::to_string(mode) + ".actual.pgm");
            writeIndexImage(actual, FrameBuffer);
            ADD_FAILURE() << difference << "; the frame drawn is in " << actual;
        }
    }
}
