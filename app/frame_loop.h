#pragma once
// The program's frame loop: one frame of the current mode, then exactly one
// event, then the held keys, as fast as the machine allows, until Escape or
// the window's close request.
#include <cstdint>
#include <string>

class FrameTeam;
struct Object;
struct Viewer;
union SDL_Event;

struct LoopTiming {
    std::int64_t frameCount;  // wide, so that a run of days at tens of thousands of frames a second cannot overflow it
    std::int32_t elapsedMs;   // clock difference from just before the first frame to just after the last
};

// Loads the palette that the mode text names; a mode outside 0 to 6 loads none.
void setModePalette(const Object& object, const std::string& modeText);

// What one polled event asks of the loop.
enum class LoopRequest { carryOn, waitForSpace, quit };
// Sets or clears the held flag of a key event. Escape, pressed or released,
// and the close request ask to quit; a space press asks the loop to wait for
// the space release, drawing nothing and dropping every event meanwhile.
LoopRequest handleEvent(const SDL_Event& event, Viewer& viewer);
// Whether event is the space release that ends the wait.
bool endsSpaceWait(const SDL_Event& event);
// The space bar's step, once it is up: the next mode and its palette.
void stepModeAndPalette(const Object& object, std::string& modeText);

// Draws until the quit flag is set, on the team's threads. The space bar steps
// modeText in place. A RendererException raised while drawing leaves at once.
LoopTiming runFrameLoop(Object& object, Viewer& viewer, std::string& modeText, FrameTeam& team);
