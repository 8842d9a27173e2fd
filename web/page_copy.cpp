// One copy of the page's rate, in a worker of its own (copy-worker.js): an
// instance of the one-thread module with its own mesh, frame and per-frame
// state, as a forked copy of kestrix-bench --rate has them in a process of
// its own (tools/bench/rate_run.h). For each drawing of copies at once it
// draws the start-up view untimed, waits at the start line on the memory
// the page shares with its copies, draws its timed frames on one thread as
// the one-thread figure draws them, draws on untimed until every copy is
// done, and gives its figures back as JSON.
#include <emscripten.h>
#include <emscripten/heap.h>

#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "display/frame.h"
#include "raster/lines.h"
#include "render/draw_frame.h"
#include "render/frame_team.h"
#include "render/render_threads.h"
#include "scene/object.h"
#include "tools/bench/bench_run.h"
#include "tools/bench/rate_run.h"

namespace {
// The board's side in the worker's script: each waits, counts or reads a
// word of the memory shared with the page and the other copies.
EM_JS(int, awaitStartLine, (), { return kestrixCopyBoard.awaitStart(); });
EM_JS(int, copiesAtStartLine, (), { return kestrixCopyBoard.ready(); });
EM_JS(void, timedFramesDone, (), { kestrixCopyBoard.timedDone(); });
EM_JS(int, othersStillTimed, (), { return kestrixCopyBoard.othersTimed(); });
EM_JS(int, copiesDone, (), { return kestrixCopyBoard.done(); });
// The clock every worker of the page shares, in ns.
EM_JS(double, sharedClockNanoseconds, (), { return (performance.timeOrigin + performance.now()) * 1e6; });

// The start word the page writes: the copies draw, or one is gone and the start is called off.
constexpr int startDraw = 1;

std::unique_ptr<Object> object;
std::string failure;
std::string figures;
std::uint8_t frame[frameBytes];
}

// Loads the mesh at path for the copy's drawings; 0, or -1 with the reason in copyFailure.
extern "C" EMSCRIPTEN_KEEPALIVE int copyLoad(const char* path)
{
    static const bool tablesMade = [] {
        initLineTables();
        FrameBuffer = frame;
        fillRowOffsetTable();
        return true;
    }();
    (void)tablesMade;
    object.reset();
    try {
        object = std::make_unique<Object>();
        object->loadAsc(path, 1.0f);
        object->computeNormals();
    } catch (const RendererException& e) {
        failure = e.message ? e.message : "";
        object.reset();
        return -1;
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
        object.reset();
        return -1;
    }
    return 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* copyFailure()
{
    return failure.c_str();
}

// Draws mode for seconds as one of the copies on the board; its figures as
// JSON, in the fields of tools/bench/rate_run.h's CopyFigures.
extern "C" EMSCRIPTEN_KEEPALIVE const char* copyMeasure(int mode, double seconds)
{
    nlohmann::ordered_json out;
    std::string frameSha256, stopped;
    double begin = 0, end = 0;
    int readyAtBegin = 0, doneAtStop = 0;
    ModeFigures f;
    if (!object) {
        f.failure = "no mesh: " + failure;
        timedFramesDone();
    } else {
        try {
            RenderThreads one(1);
            FrameTeam team(*object, one, 1);
            f = measureMode(
                *object, mode, ViewerPath::start, RunLength{0, seconds}, false, team,
                [&] {
                    frameSha256 = shownFrameSha256(*object, mode);
                    if (awaitStartLine() != startDraw)
                        throw RendererException{calledOffFailure};
                    begin = sharedClockNanoseconds();
                    readyAtBegin = copiesAtStartLine();
                },
                [&] {
                    end = sharedClockNanoseconds();
                    timedFramesDone();
                    // The load stays as it was until the last copy is done:
                    // this one draws on, untimed, the start-up view.
                    ViewerWalk walk(*object, ViewerPath::start);
                    while (othersStillTimed())
                        drawFrame(*object, walk.viewer(), mode, team);
                    doneAtStop = copiesDone();
                });
        } catch (const std::bad_alloc&) {
            f.failure = "out of memory";
        }
        if (!f.failure.empty() && end == 0)
            timedFramesDone();
    }
    out = {{"failure", f.failure.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(f.failure)},
           {"frames", f.frames},
           {"seconds", f.seconds},
           {"trianglesPerSecond", f.trianglesPerSecond},
           {"allocations", f.allocations},
           {"frameSha256", frameSha256},
           {"privateBytes", double(emscripten_get_heap_size())},
           {"readyAtBegin", readyAtBegin},
           {"doneAtStop", doneAtStop},
           {"beginNanoseconds", begin},
           {"endNanoseconds", end}};
    figures = out.dump();
    return figures.c_str();
}
