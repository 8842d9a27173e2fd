#include "tools/bench/bench_table.h"

#include <cstdio>
#include <string>

namespace {
using json = nlohmann::ordered_json;

std::string share(double value, bool measured)
{
    if (!measured)
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", value * 100.0);
    return text;
}

// Modes 2 to 5 draw through the depth sort; the others have no sort share.
bool sortsTriangles(int mode)
{
    return mode >= 2 && mode <= 5;
}

json measuredOrNull(double value, bool measured)
{
    return measured ? json(value) : json();
}
}

void printTableHead(bool threadColumns)
{
    std::printf("%4s ", "mode");
    if (threadColumns)
        std::printf("%7s ", "threads");
    std::printf("%8s %13s ", "frames", "tris/s");
    if (threadColumns)
        std::printf("%7s ", "speedup");
    std::printf("%10s %9s %7s %7s %7s %7s %7s %7s %8s\n", "fps", "visible", "lit", "clear%", "xform%", "sort%",
                "raster%", "allocs", "spread%");
}

void printRow(const ModeFigures& f, double spread, double speedup, bool threadColumns)
{
    std::printf("%4d ", f.mode);
    if (threadColumns)
        std::printf("%7d ", f.threads);
    if (!f.failure.empty()) {
        std::printf("  stopped: %s\n", f.failure.c_str());
        return;
    }
    char visible[32] = "-";
    if (f.split)
        std::snprintf(visible, sizeof visible, "%.1f", f.visiblePerFrame);
    std::printf("%8lld %13.0f ", (long long)f.frames, f.trianglesPerSecond);
    if (threadColumns) {
        char ratio[32] = "-";
        if (speedup >= 0)
            std::snprintf(ratio, sizeof ratio, "%.2f", speedup);
        std::printf("%7s ", ratio);
    }
    std::printf("%10.1f %9s %7lld %7s %7s %7s %7s %7llu %8s\n", f.framesPerSecond, visible, (long long)f.litPixels,
                share(f.clearShare, f.shares).c_str(), share(f.transformShare, f.shares).c_str(),
                share(f.sortShare, f.shares && sortsTriangles(f.mode)).c_str(), share(f.rasterShare, f.shares).c_str(),
                (unsigned long long)f.allocations, share(spread, spread >= 0).c_str());
}

json resultFields(const ModeFigures& f, const std::vector<double>& rounds, double speedup)
{
    return {{"mode", f.mode},
            {"threads", f.threads},
            {"failure", f.failure.empty() ? json() : json(f.failure)},
            {"frames", f.frames},
            {"seconds", f.seconds},
            {"trianglesPerSecond", f.trianglesPerSecond},
            {"speedup", speedup >= 0 ? json(speedup) : json()},
            {"framesPerSecond", f.framesPerSecond},
            {"microsecondsPerFrame", f.framesPerSecond > 0 ? json(1e6 / f.framesPerSecond) : json()},
            {"visiblePerFrame", measuredOrNull(f.visiblePerFrame, f.split)},
            {"litPixels", f.litPixels},
            {"clearShare", measuredOrNull(f.clearShare, f.shares)},
            {"transformShare", measuredOrNull(f.transformShare, f.shares)},
            {"sortShare", measuredOrNull(f.sortShare, f.shares && sortsTriangles(f.mode))},
            {"rasterShare", measuredOrNull(f.rasterShare, f.shares)},
            {"allocations", f.allocations},
            {"pathRestarts", f.pathRestarts},
            {"trianglesPerSecondRounds", rounds}};
}
