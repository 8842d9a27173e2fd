/*
 * Draws one mesh in one mode over and over and turns clock readings into figures. measureMode
 * works in phases that share the global FrameBuffer: a first untimed frame, the timed loop, then
 * an optional pass that walks the same views again and times the stages apart. Its two callbacks
 * run between the phases, while the frame they concern is still in FrameBuffer, so a digest from
 * shownFrameSha256 has to be taken there, before the next phase draws over it. measureEmptyFrame
 * gives the cost of a frame without triangles beside that of a plain memset.
 */
#include "tools/bench/bench_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "display/frame.h"
#include "render/camera.h"
#include "render/draw_frame.h"
#include "render/frame_pipeline.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "render/frame_team.h"
#include "render/render_threads.h"
#include "render/team_size.h"
#include "render/transform.h"
#include "render/viewer.h"
#include "scene/object.h"
#include "tools/bench/allocation_count.h"
#include "tools/bench/file_hash.h"

namespace {
using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// The sign of a dot product decides, so no length has to be worked out. A product of exactly 0
// counts as facing the eye. Each operand is widened before the subtraction, so the differences are
// taken in double.
bool facesEye(const Triangle& t, const Camera& camera)
{
    const double dx = double(camera.eye[0]) - double(t.cx);
    const double dy = double(camera.eye[1]) - double(t.cy);
    const double dz = double(camera.eye[2]) - double(t.cz);
    return dx * double(t.nx) + dy * double(t.ny) + dz * double(t.nz) >= 0;
}

// What the unsorted modes draw, counted with their own tests: mode 0 the
// vertices in front of the near limit, mode 1 the front faces, mode 6 the
// front faces and those with a corner without a normal.
int countVisible(const Object& object, int mode, const Camera& camera)
{
    int count = 0;
    if (mode == 0) {
        for (const Vertex* v = object.vertices; v; v = v->next)
            count += v->viewDepth > nearLimit;
        return count;
    }
    for (const Triangle* t = object.triangles; t; t = t->next) {
        if (!passesNearTest(*t))
            continue;
        // In mode 6 one corner without a normal is enough: the triangle is then counted even when
        // it faces away, though it must still pass the near test above.
        const bool exempt = mode == 6 && (t->v0->noNormal || t->v1->noNormal || t->v2->noNormal);
        count += exempt || facesEye(*t, camera);
    }
    return count;
}

// Keeps the compiler from dropping a store that nothing reads.
void touched(void* p)
{
    asm volatile("" : : "r"(p) : "memory");
}
}

// A RendererException in any phase ends the run but not the program: the figures gathered up to
// then are returned, with the message in failure. The walk is restarted before each phase that
// follows the path, so both begin on the same view.
ModeFigures measureMode(Object& object, int mode, ViewerPath path, const RunLength& length, bool split, FrameTeam& team,
                        const std::function<void()>& afterFirst, const std::function<void()>& afterTimed)
{
    ModeFigures figures;
    figures.mode = mode;
    figures.threads = team.threads.count();
    ViewerWalk walk(object, path);
    // Allocations are counted from the end of the first frame, leaving out afterTimed's own.
    std::uint64_t allocationsFrom = 0;
    try {
        drawFrame(object, walk.viewer(), mode, team);
        afterFirst();
        // Read after afterFirst, so neither the first frame's allocations nor the callback's are
        // in the count.
        allocationsFrom = allocationCount();

        // The timed frames, as the program's loop draws them: the frame, then the held keys.
        walk.restart();
        std::int64_t frames = 0;
        const Clock::time_point begin = Clock::now();
        Clock::time_point end = begin;
        if (length.frames > 0) {
            for (; frames < length.frames; ++frames) {
                drawFrame(object, walk.viewer(), mode, team);
                walk.advance();
            }
            end = Clock::now();
        } else {
            // The body runs before the test, so at least one frame is drawn even for a time of 0.
            // The last frame may end past the limit, which is why the rates divide by the measured
            // time and not by length.seconds.
            do {
                drawFrame(object, walk.viewer(), mode, team);
                walk.advance();
                ++frames;
                end = Clock::now();
            } while (secondsBetween(begin, end) < length.seconds);
        }
        figures.frames = frames;
        figures.seconds = secondsBetween(begin, end);
        figures.pathRestarts = walk.restarts();
        // A measured time of 0 leaves both rates at 0 instead of dividing by it. For example, 120
        // frames of 5000 triangles in 2 seconds give 60 frames and 300000 triangles per second.
        if (figures.seconds > 0) {
            figures.framesPerSecond = double(frames) / figures.seconds;
            figures.trianglesPerSecond = double(frames) * double(object.triangleCount) / figures.seconds;
        }
        figures.allocations = allocationCount() - allocationsFrom;
        // Must come before the split pass, which draws over the last timed frame. The bytes equal
        // to 0 are counted and taken from the total.
        figures.litPixels = frameBytes - std::count(FrameBuffer, FrameBuffer + frameBytes, std::uint8_t(0));
        afterTimed();
        // Starts the count afresh after afterTimed, so that the callback's allocations stay out;
        // the split frames' are added at the end.
        allocationsFrom = allocationCount();
        if (!split)
            return figures;
        figures.split = true;

        // The split: on every stride-th view of the same path, the clear, the
        // transform loop and the sort each on their own, then the whole frame.
        const std::int64_t stride = frames >= 30 ? 3 : 1;
        double clearTime = 0, transformTime = 0, sortTime = 0, frameTime = 0;
        std::int64_t visible = 0, splitFrames = 0;
        const bool lit = mode == 5 || mode == 6;
        const bool sorted = mode >= 2 && mode <= 5;
        walk.restart();
        // The walk also advances on skipped views, so the ones measured lie on the timed path.
        // With 100 timed frames the stride is 3 and i = 0, 3, ... 99 gives 34 split frames; with
        // 29 all 29 are measured.
        for (std::int64_t i = 0; i < frames; ++i, walk.advance()) {
            if (i % stride)
                continue;
            Camera camera;
            walk.viewer().aimCamera(camera);
            Light light;
            walk.viewer().placeLight(light, object);
            const Clock::time_point t0 = Clock::now();
            clearFrame();
            const Clock::time_point t1 = Clock::now();
            if (lit)
                transformAndLightVertices(object.vertices, camera, light);
            else
                transformVertices(object.vertices, camera);
            const Clock::time_point t2 = Clock::now();
            int count = 0;
            if (sorted)
                count = object.sortTriangles(camera).visibleCount;
            const Clock::time_point t3 = Clock::now();
            // For the unsorted modes the count is made between t3 and t4, a span that goes into no
            // sum, so counting makes neither the sort nor the frame look slower. The sorted modes
            // get their count from the sort itself.
            if (!sorted)
                count = countVisible(object, mode, camera);
            const Clock::time_point t4 = Clock::now();
            // The whole frame is drawn again from its start, so frameTime holds its own clear,
            // transform and sort. That makes it the full amount of which the stages timed above
            // are shares.
            drawFrame(object, walk.viewer(), mode, team);
            const Clock::time_point t5 = Clock::now();
            clearTime += secondsBetween(t0, t1);
            transformTime += secondsBetween(t1, t2);
            sortTime += secondsBetween(t2, t3);
            frameTime += secondsBetween(t4, t5);
            visible += count;
            ++splitFrames;
        }
        if (splitFrames)
            figures.visiblePerFrame = double(visible) / double(splitFrames);
        figures.shares = team.threads.count() == 1 && frameTime > 0;
        if (figures.shares) {
            figures.clearShare = clearTime / frameTime;
            figures.transformShare = transformTime / frameTime;
            figures.sortShare = sortTime / frameTime;
            // The stages and the whole frame are timed in separate runs, so the three shares can
            // add up to slightly more than 1; the rest is then held at 0. Shares of 0.1, 0.3 and
            // 0.2 leave 0.4.
            figures.rasterShare = std::max(0.0, 1.0 - figures.clearShare - figures.transformShare - figures.sortShare);
        }
    } catch (const RendererException* e) {
        figures.failure = e->message ? e->message : "";
    } catch (const RendererException& e) {
        figures.failure = e.message ? e.message : "";
    }
    // After a full run this adds the split frames' allocations to those of the timed ones. If the
    // timed loop was stopped by an exception, it supplies the count up to that point. An exception
    // in the first frame leaves allocationsFrom at 0 and nothing is added.
    if (allocationsFrom)
        figures.allocations += allocationCount() - allocationsFrom;
    return figures;
}

// The two kinds of batch take turns, so a change in the machine's speed during the run falls on
// both. At least five rounds of batches are made however short the time, so the medians have
// values to choose from.
EmptyFrameFigures measureEmptyFrame(Object& object, double seconds)
{
    Viewer viewer;
    viewer.place(object);
    constexpr int emptyMode = 7;  // the loop draws nothing for it: camera, light and clear only
    std::vector<std::uint8_t> plain(frameBytes);
    std::vector<double> frameBatches, memsetBatches;
    const int batch = 200;
    const Clock::time_point stop =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    do {
        Clock::time_point t0 = Clock::now();
        for (int i = 0; i < batch; ++i) {
            drawFrame(object, viewer, emptyMode);
            touched(FrameBuffer);
        }
        Clock::time_point t1 = Clock::now();
        for (int i = 0; i < batch; ++i) {
            std::memset(plain.data(), 0, frameBytes);
            touched(plain.data());
        }
        Clock::time_point t2 = Clock::now();
        frameBatches.push_back(secondsBetween(t0, t1) / batch);
        memsetBatches.push_back(secondsBetween(t1, t2) / batch);
    } while (Clock::now() < stop || frameBatches.size() < 5);
    // Sorts the vector in place and takes the upper middle for an even count: of 6 values the one
    // at index 3. The vector must not be empty.
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // Seconds per frame become microseconds: 0.00002 gives 20.
    return {median(frameBatches) * 1e6, median(memsetBatches) * 1e6};
}

// Writes the global paletteColors, which stays set after the call; shownFrameSha256 relies on that
// when it hashes the frame.
void setShownPalette(const Object& object, int mode)
{
    // The frames of a mode that draws nothing stay cleared, and are shown black.
    if (!fillModePalette(object, mode))
        for (PaletteColor& c : paletteColors)
            c = {0, 0, 0, 0};
}

std::string shownFrameSha256(const Object& object, int mode)
{
    setShownPalette(object, mode);
    return sha256OfFrame(FrameBuffer, paletteColors);
}

// Asks teamSizeFor about the view of a newly placed viewer without drawing a frame, so the answer
// holds for that view alone.
int threadsDrawing(const Object& object, int mode, int count)
{
    Viewer viewer;
    viewer.place(object);
    Camera camera;
    viewer.aimCamera(camera);
    return teamSizeFor(object, mode, camera, count);
}
