// Frames, keys and the clock of a run. The mode is read afresh from its text
// wherever it is needed, so a mode that draws nothing can still be stepped.
#include "app/frame_loop.h"

#include <SDL.h>

#include "display/video.h"
#include "render/draw_frame.h"
#include "render/modes.h"
#include "render/viewer.h"
#include "scene/object.h"

namespace {
// The key symbols whose flags stay set while the key is held.
int heldKeyFor(SDLKey symbol)
{
    switch (symbol) {
    case SDLK_UP: return heldUp;
    case SDLK_DOWN: return heldDown;
    case SDLK_RIGHT: return heldRight;
    case SDLK_LEFT: return heldLeft;
    case SDLK_a: return heldForward;
    case SDLK_z: return heldBack;
    case SDLK_w: return heldLight;
    default: return heldKeyCount;
    }
}

// Busy-polls until the space bar comes up, dropping every event on the way:
// other keys, Escape and close requests alike. No frame is drawn meanwhile.
void waitForSpaceRelease()
{
    SDL_Event event;
    for (;;) {
        if (SDL_PollEvent(&event) && endsSpaceWait(event))
            return;
    }
}
}

LoopRequest handleEvent(const SDL_Event& event, Viewer& viewer)
{
    switch (event.type) {
    case SDL_KEYDOWN: {
        const SDLKey symbol = event.key.keysym.sym;
        if (symbol == SDLK_ESCAPE)
            return LoopRequest::quit;
        if (symbol == SDLK_SPACE)
            return LoopRequest::waitForSpace;
        const int key = heldKeyFor(symbol);
        if (key != heldKeyCount)
            viewer.held[key] = 1;
        return LoopRequest::carryOn;
    }
    case SDL_KEYUP: {
        const SDLKey symbol = event.key.keysym.sym;
        if (symbol == SDLK_ESCAPE)
            return LoopRequest::quit;
        const int key = heldKeyFor(symbol);
        if (key != heldKeyCount)
            viewer.held[key] = 0;
        return LoopRequest::carryOn;
    }
    case SDL_QUIT: return LoopRequest::quit;
    default: return LoopRequest::carryOn;
    }
}

bool endsSpaceWait(const SDL_Event& event)
{
    return event.type == SDL_KEYUP && event.key.keysym.sym == SDLK_SPACE;
}

void stepModeAndPalette(const Object& object, std::string& modeText)
{
    stepMode(modeText);
    setModePalette(object, modeText);
}

void setModePalette(const Object& object, const std::string& modeText)
{
    if (fillModePalette(object, parseMode(modeText)))
        showPalette();
}

LoopTiming runFrameLoop(Object& object, Viewer& viewer, std::string& modeText, FrameTeam& team)
{
    std::int64_t frameCount = 0;
    const Uint32 startTime = SDL_GetTicks();
    bool quit = false;
    while (!quit) {
        drawFrame(object, viewer, parseMode(modeText), team);
        presentFrame();
        ++frameCount;
        SDL_Event event;
        if (SDL_PollEvent(&event)) {
            switch (handleEvent(event, viewer)) {
            case LoopRequest::carryOn: break;
            case LoopRequest::waitForSpace:
                waitForSpaceRelease();
                stepModeAndPalette(object, modeText);
                break;
            case LoopRequest::quit: quit = true; break;
            }
        }
        viewer.applyHeldKeys();
    }
    const Uint32 endTime = SDL_GetTicks();
    // The difference is taken in 32 bits and read as signed, so a clock that
    // wraps during the run still measures the run.
    return {frameCount, std::int32_t(endTime - startTime)};
}
