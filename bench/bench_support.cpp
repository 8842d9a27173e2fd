/*
 * Gives the benchmarks a frame in memory, a timer and a silent mesh load. Drawing needs
 * prepareFrame first, since that sets FrameBuffer and the tables. Loading reports a failure as
 * false, so a caller can skip that mesh.
 */
#include "bench/bench_support.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "display/frame.h"
#include "raster/lines.h"
#include "scene/object.h"

void prepareFrame()
{
    // Static, because FrameBuffer keeps pointing into it after the return.
    static std::vector<std::uint8_t> frame(frameBytes);
    FrameBuffer = frame.data();
    fillRowOffsetTable();
    initLineTables();
}

double secondsPerRun(const std::function<void()>& work)
{
    using Clock = std::chrono::steady_clock;
    double best = 1e30;
    for (int batch = 0; batch < 5; ++batch) {
        int runs = 0;
        const Clock::time_point start = Clock::now();
        double elapsed = 0;
        // The work runs at least once, so runs is never zero below: work of 0.1 s runs three times
        // and counts as 0.3 / 3.
        do {
            work();
            ++runs;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < 0.25);
        if (elapsed / runs < best)
            best = elapsed / runs;
    }
    return best;
}

bool loadQuietly(Object& object, const std::string& path)
{
    if (access(path.c_str(), R_OK) != 0) {
        std::printf("%s: not found, skipped\n", path.c_str());
        return false;
    }
    std::fflush(stdout);
    const int saved = dup(1);
    std::freopen("/dev/null", "w", stdout);
    const char* failure = nullptr;
    try {
        object.loadAsc(path.c_str(), 1.0f);
        object.computeNormals();
    } catch (const RendererException& e) {
        failure = e.message;
    }
    // Pushes the loader's buffered lines out while stdout still leads to /dev/null; after dup2
    // they would reach the real output.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    if (failure || !object.vertices) {
        std::printf("%s: %s, skipped\n", path.c_str(), failure ? failure : "no vertices");
        return false;
    }
    return true;
}

std::string measuringMesh(const std::string& name)
{
    if (name == "blob-1m.asc")
        return "/tmp/" + name;
    return std::string(KESTRIX_SOURCE_DIR) + "/../shared/meshes/" + name;
}
