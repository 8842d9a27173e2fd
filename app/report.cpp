/*
 * Turns a run's counts and its elapsed milliseconds into the closing text, with both rates taken
 * per second of the run.
 */
#include "app/report.h"

#include <cstdio>

#include "raster/fixed.h"

std::string formatReport(std::int32_t triangleCount, std::int32_t vertexCount, std::int64_t frameCount,
                         std::int32_t elapsedMs)
{
    const double seconds = double(elapsedMs) * 0.001;
    std::int32_t triangleRate = 0;
    double frameRate = 0;
    if (elapsedMs > 0) {
        // 300 frames of 1000 triangles in 2000 ms give 150000 triangles/sec and 150 frames/sec.
        triangleRate = truncToInt(double(frameCount) * double(triangleCount) / seconds);
        frameRate = double(frameCount) / seconds;
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  "Scene has %d triangles and %d vertexes.\n\nRendering speed: %d triangles/sec (%f frames/sec).\n",
                  triangleCount, vertexCount, triangleRate, frameRate);
    return text;
}
