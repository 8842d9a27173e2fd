#include "app/report.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(ReportTest, PrintsSceneSizeAndRates)
{
    struct Case {
        std::int32_t triangles, vertexes;
        std::int64_t frames;
        std::int32_t ms;
        const char* text;
    };
    const Case cases[] = {
        {12, 8, 10, 2000,
         "Scene has 12 triangles and 8 vertexes.\n\nRendering speed: 60 triangles/sec (5.000000 frames/sec).\n"},
        // 1.5 triangles a second truncate to 1.
        {1, 3, 3, 2000,
         "Scene has 1 triangles and 3 vertexes.\n\nRendering speed: 1 triangles/sec (1.500000 frames/sec).\n"},
        {648, 326, 7, 3,
         "Scene has 648 triangles and 326 vertexes.\n\nRendering speed: 1512000 triangles/sec "
         "(2333.333333 frames/sec).\n"},
        // A run measured as no time at all reports rates of 0, not a division by it.
        {12, 8, 10, 0,
         "Scene has 12 triangles and 8 vertexes.\n\nRendering speed: 0 triangles/sec (0.000000 frames/sec).\n"},
        {12, 8, 10, -5,
         "Scene has 12 triangles and 8 vertexes.\n\nRendering speed: 0 triangles/sec (0.000000 frames/sec).\n"},
        // A triangle rate beyond the int range saturates.
        {1000000, 3, 2147483647, 1,
         "Scene has 1000000 triangles and 3 vertexes.\n\nRendering speed: 2147483647 triangles/sec "
         "(2147483647000.000000 frames/sec).\n"},
        // Frames beyond the 32-bit count, as a run of days in a light mode draws.
        {1, 1, 5000000000, 100000000,
         "Scene has 1 triangles and 1 vertexes.\n\nRendering speed: 50000 triangles/sec (50000.000000 frames/sec).\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatReport(c.triangles, c.vertexes, c.frames, c.ms), c.text);
}
