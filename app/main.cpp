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
#include "render/frame_pipeline.h"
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
        if (const std::string failure = startThreadsFor(*object, threads); !failure.empty()) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            delete object;
            return 1;
        }

        openDisplay();
        const std::string caption = windowCaption(argv[1]);
        SDL_WM_SetCaption(caption.c_str(), "kestrix");
        SDL_EnableUNICODE(1);
        setModePalette(*object, modeText);
        Viewer viewer;
        viewer.place(*object);

        const LoopTiming timing = runFrameLoop(*object, viewer, modeText, threads);
        unlockScreen();
        std::fputs(formatReport(object->triangleCount, object->vertexCount, timing.frameCount, timing.elapsedMs)
                       .c_str(),
                   stdout);
    } catch (const RendererException& failure) {
        return reportFailure(failure.message);
    } catch (const std::bad_alloc&) {
        return reportFailure("Not enough memory for the Object");
    }
    delete object;
    return 0;
}
