#pragma once
// The program's frame loop: one frame of the current mode, then exactly one
// event, then the held keys, as fast as the machine allows, until Escape or
// the window's close request.
#include <cstdint>
#include <string>

class RenderThreads;
struct Object;
struct Viewer;

struct LoopTiming {
    std::int64_t frameCount;  // wide, so that a run of days at tens of thousands of frames a second cannot overflow it
    std::int32_t elapsedMs;  // clock difference from just before the first frame to just after the last
};

// Loads the palette that the mode text names; a mode outside 0 to 6 loads none.
void setModePalette(const Object& object, const std::string& modeText);

// Draws until the quit flag is set, on the run's threads. The space bar steps
// modeText in place. A RendererException raised while drawing leaves at once.
LoopTiming runFrameLoop(Object& object, Viewer& viewer, std::string& modeText, RenderThreads& threads);
