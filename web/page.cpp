// The page's program: the window program's start-up, frame loop and report,
// with the browser calling the loop once an animation frame, since a loop that
// never returns shows nothing and hears no key. Each call draws frames for
// about ten milliseconds, taking one event after each frame as the window
// program does, then shows the last frame and hands the browser back its
// thread. The page (index.html) starts a run on a mesh of the module's file
// system with a mode text, and reads the report while the run goes on.
#include <SDL.h>
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "app/frame_loop.h"
#include "app/report.h"
#include "display/frame.h"
#include "display/video.h"
#include "raster/lines.h"
#include "render/camera.h"
#include "render/draw_frame.h"
#include "render/frame_team.h"
#include "render/modes.h"
#include "render/render_threads.h"
#include "render/team_size.h"
#include "render/viewer.h"
#include "scene/object.h"

namespace {
// Drawing time per animation frame: enough frames that the rate measures the
// drawing, not the browser's turns, and time left in each display refresh for
// the browser to show the frame and take the keys.
constexpr double drawingMilliseconds = 10;

// One run of the program: what main holds from the Object's construction to its deletion.
struct Run {
    std::unique_ptr<Object> object;
    bool running = false;
    Viewer viewer{};
    std::string modeText;
    std::unique_ptr<RenderThreads> threads;
    std::unique_ptr<FrameTeam> team;  // the object's frames on the threads
    std::int64_t frameCount = 0;
    Uint32 startTime = 0;
    bool waitingForSpace = false;
};
Run run;
std::string report;

std::int32_t elapsedMs()
{
    return std::int32_t(SDL_GetTicks() - run.startTime);
}

void tellPageTheRunEnded()
{
    EM_ASM(if (Module.onRunEnd) Module.onRunEnd(););
}

// The end of the window program's run: the report on standard output.
void endRun()
{
    emscripten_cancel_main_loop();
    const std::int32_t elapsed = elapsedMs();
    unlockScreen();
    report = formatReport(run.object->triangleCount, run.object->vertexCount, run.frameCount, elapsed);
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    run.running = false;
    tellPageTheRunEnded();
}

// As the window program reports it: a line end, then the message without one.
// The page's output shows whole lines, so the message is handed on at once.
void reportFailure(const char* message)
{
    std::printf("\n%s", message);
    std::fflush(stdout);
    EM_ASM(const out = FS.getStream(1); out.stream_ops.flush(out););
}

void drawFrames()
{
    try {
        SDL_Event event;
        if (run.waitingForSpace) {
            do {
                if (!SDL_PollEvent(&event))
                    return;
            } while (!endsSpaceWait(event));
            run.waitingForSpace = false;
            stepModeAndPalette(*run.object, run.modeText);
            run.viewer.applyHeldKeys();
        }
        const double until = emscripten_get_now() + drawingMilliseconds;
        do {
            drawFrame(*run.object, run.viewer, parseMode(run.modeText), *run.team);
            ++run.frameCount;
            if (SDL_PollEvent(&event)) {
                switch (handleEvent(event, run.viewer)) {
                case LoopRequest::carryOn: break;
                case LoopRequest::waitForSpace: run.waitingForSpace = true; break;
                case LoopRequest::quit:
                    presentFrame();
                    endRun();
                    return;
                }
            }
            if (run.waitingForSpace)
                break;
            run.viewer.applyHeldKeys();
        } while (emscripten_get_now() < until);
        presentFrame();
    } catch (const RendererException& failure) {
        // As the window program ends: the message, no report.
        emscripten_cancel_main_loop();
        reportFailure(failure.message);
        run.running = false;
        tellPageTheRunEnded();
    }
}
}

int main()
{
    initLineTables();
    openDisplay();
    SDL_EnableUNICODE(1);
    return 0;
}

// Starts a run of the program as `kestrix meshPath modeText` would, with
// KESTRIX_THREADS=threadText, in place of any run going on; a run that is
// replaced prints no report. Returns 0, or -1 where the count or the mesh is
// refused or the threads cannot be had (the reason is on standard output).
extern "C" EMSCRIPTEN_KEEPALIVE int startRun(const char* meshPath, const char* shownName, const char* modeText,
                                             const char* threadText)
{
    emscripten_cancel_main_loop();
    run.running = false;
    report.clear();
    const std::optional<int> threadCount = parseThreadCount(threadText);
    if (!threadCount) {
        std::printf("The drawing threads are 0 (every CPU) or a count from 1 to %d, not \"%s\"\n", maxThreadCount,
                    threadText);
        return -1;
    }
    // The last run's team and Object go first, so that a large mesh never
    // shares the memory with the one before.
    run.team.reset();
    run.object.reset();
    if (!run.threads || run.threads->count() != *threadCount)
        run.threads = std::make_unique<RenderThreads>(*threadCount);
    try {
        run.object = std::make_unique<Object>();
        run.object->loadAsc(meshPath, 1.0f);
        run.object->computeNormals();
        run.team = std::make_unique<FrameTeam>(*run.object, *run.threads);
    } catch (const RendererException& failure) {
        reportFailure(failure.message);
        return -1;
    } catch (const std::bad_alloc&) {
        reportFailure("Not enough memory for the Object");
        return -1;
    }
    if (const std::string fewer = run.team->start(); !fewer.empty())
        std::printf("%s\n", fewer.c_str());
    // A run that ended unlocked the surface: showing the frame locks it again.
    presentFrame();
    SDL_WM_SetCaption((std::string("kestrix SDL - ") + shownName).c_str(), "kestrix");
    run.modeText = modeText;
    setModePalette(*run.object, run.modeText);
    run.viewer.place(*run.object);
    run.frameCount = 0;
    run.waitingForSpace = false;
    run.startTime = SDL_GetTicks();
    run.running = true;
    emscripten_set_main_loop(drawFrames, 0, 0);
    return 0;
}

// Ends the run going on without a report, and lets its drawing threads go,
// so that the benchmark can start its own.
extern "C" EMSCRIPTEN_KEEPALIVE void stopRun()
{
    emscripten_cancel_main_loop();
    run.running = false;
    report.clear();
    run.team.reset();
    run.object.reset();
    run.threads.reset();
}

// The drawing threads of the last run started: frames of a small mesh take one of them only.
extern "C" EMSCRIPTEN_KEEPALIVE int runThreads()
{
    return run.threads ? run.threads->count() : 0;
}

// The threads that draw the run's frame of the view it shows now: a team as
// large as the frame's work pays for, at most the run's threads; 0 before any run.
extern "C" EMSCRIPTEN_KEEPALIVE int runThreadsDrawing()
{
    if (!run.threads || !run.object)
        return 0;
    Camera camera;
    run.viewer.aimCamera(camera);
    return teamSizeFor(*run.object, parseMode(run.modeText), camera, run.threads->count());
}

// The mode text of the run, as the space bar has stepped it.
extern "C" EMSCRIPTEN_KEEPALIVE const char* runMode()
{
    return run.modeText.c_str();
}

// The report of the run going on, as the program would print it if it ended
// now; after the run, its closing report; empty before any run or after a failure.
extern "C" EMSCRIPTEN_KEEPALIVE const char* runReport()
{
    if (run.running)
        report = formatReport(run.object->triangleCount, run.object->vertexCount, run.frameCount, elapsedMs());
    return report.c_str();
}
