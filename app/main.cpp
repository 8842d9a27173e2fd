// Program entry: the argument check, the one Object built from the mesh file,
// the window, the run of frames and the closing report. One handler reports a
// failure of the scene or the renderer, during loading or during any frame.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "app/frame_loop.h"
#include "app/report.h"
#include "display/frame.h"
#include "display/video.h"
#include "raster/lines.h"
#include "render/frame_team.h"
#include "render/render_threads.h"
#include "render/viewer.h"
#include "scene/object.h"
#include "scene/outside_text.h"

namespace {
// The window title holds what a 256-byte caption holds: 255 bytes. A longer
// one is cut there, back to the start of a character so the title stays
// valid UTF-8 where the file name is.
std::string windowCaption(const char* fileName)
{
    constexpr std::size_t captionBytes = 255;
    std::string caption = std::string("kestrix SDL - ") + fileName;
    if (caption.size() > captionBytes) {
        std::size_t end = captionBytes;
        while (end > 0 && (static_cast<unsigned char>(caption[end]) & 0xC0) == 0x80)
            --end;
        caption.resize(end);
    }
    return caption;
}

// The drawing threads KESTRIX_THREADS asks for: unset, one; else its count,
// 0 meaning every CPU the process may use. Any other value ends the program
// before anything is loaded or shown.
int threadCountFromEnvironment()
{
    const char* const value = std::getenv("KESTRIX_THREADS");
    if (!value)
        return 1;
    if (const std::optional<int> count = parseThreadCount(value))
        return *count;
    std::fprintf(stderr, "KESTRIX_THREADS must be 0 (every CPU) or a thread count from 1 to %d, not \"%s\"\n",
                 maxThreadCount, shownText(value).c_str());
    std::exit(2);
}

// How long a run without a display draws before it quits with the report.
constexpr Uint32 headlessMilliseconds = 5000;

// Names the video driver where the user names none, so that the library never
// falls to a text-mode driver, where the run could only be killed. With a
// DISPLAY, X alone: a display that cannot be opened ends the run with the
// reason. Without one, the dummy driver, which draws without a window; true then.
bool chooseVideoDriver()
{
    const char* const named = std::getenv("SDL_VIDEODRIVER");
    if (named && *named)
        return false;
    const char* const display = std::getenv("DISPLAY");
    const bool headless = !display || !*display;
    setenv("SDL_VIDEODRIVER", headless ? "dummy" : "x11", 1);
    return headless;
}

// A quit request, as closing the window or SIGINT makes, from the library's timer thread.
Uint32 requestQuit(Uint32, void*)
{
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    return 0;
}

// Ends a run without a display after headlessMilliseconds, as a quit request does.
void quitLater()
{
    std::fprintf(stderr, "No display: drawing without a window for %u seconds, then quitting with the report.\n",
                 unsigned(headlessMilliseconds / 1000));
    if (SDL_InitSubSystem(SDL_INIT_TIMER) < 0 || !SDL_AddTimer(headlessMilliseconds, requestQuit, nullptr)) {
        std::fprintf(stderr, "Couldn't start the timer: %s\n", SDL_GetError());
        std::exit(1);
    }
}

int reportFailure(const char* message)
{
    std::printf("\n%s", message);
    std::fflush(stdout);
    return -1;
}
}

int main(int argc, char** argv)
{
    initLineTables();
    if (argc != 3) {
        std::printf("Usage: %s filename.asc mode(0/1/2/3/4/5/6)\n",
                    shownText(argc > 0 && argv[0] ? argv[0] : "kestrix").c_str());
        std::exit(0);
    }
    const int threadCount = threadCountFromEnvironment();
    // The mode text is a copy of the argument, which the space bar steps in place.
    std::string modeText = argv[2];
    Object* object = nullptr;
    try {
        object = new Object;
        object->loadAsc(argv[1], 1.0f, threadCount);
        object->computeNormals();
        RenderThreads threads(threadCount);
        FrameTeam team(*object, threads);
        if (const std::string fewer = team.start(); !fewer.empty())
            std::fprintf(stderr, "%s\n", fewer.c_str());

        const bool headless = chooseVideoDriver();
        openDisplay();
        if (headless)
            quitLater();
        const std::string caption = windowCaption(argv[1]);
        SDL_WM_SetCaption(caption.c_str(), "kestrix");
        SDL_EnableUNICODE(1);
        setModePalette(*object, modeText);
        Viewer viewer;
        viewer.place(*object);

        const LoopTiming timing = runFrameLoop(*object, viewer, modeText, team);
        unlockScreen();
        std::fputs(
            formatReport(object->triangleCount, object->vertexCount, timing.frameCount, timing.elapsedMs).c_str(),
            stdout);
    } catch (const RendererException& failure) {
        return reportFailure(failure.message);
    } catch (const std::bad_alloc&) {
        return reportFailure("Not enough memory for the Object");
    }
    delete object;
    return 0;
}
