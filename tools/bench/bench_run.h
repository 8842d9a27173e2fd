#pragma once
// One mode of one mesh drawn headless along a viewer path, with the program's
// own frame (camera, light, clear, the mode), timed as the program times its
// run: frames × triangleCount / seconds.
#include <cstdint>
#include <functional>
#include <string>

#include "tools/bench/viewer_path.h"

class FrameTeam;
struct Object;

struct RunLength {
    int frames = 0;        // a fixed number of frames when above 0
    double seconds = 1.0;  // else as many frames as fit in this time
};

struct ModeFigures {
    int mode = 0;
    int threads = 1;         // the pool's count, as the options asked for it
    int threadsDrawing = 1;  // the threads that drew this mesh: a small one draws on fewer
    std::string failure;     // the RendererException's message when the run stopped on one
    std::int64_t frames = 0;
    double seconds = 0;
    double trianglesPerSecond = 0;
    double framesPerSecond = 0;
    double visiblePerFrame = 0;  // vertices in front for mode 0, triangles drawn for the others
    // Shares of a full frame, measured in extra frames on the same views.
    double clearShare = 0;
    double transformShare = 0;  // transform, and lighting in modes 5 and 6
    double sortShare = 0;
    double rasterShare = 0;         // the rest: culling, projection and the rasterizers
    std::int64_t litPixels = 0;     // pixels not 0 in the last timed frame
    std::uint64_t allocations = 0;  // during all frames after the first
    int pathRestarts = 0;
    std::string frameSha256;  // of the start-up view's frame in the mode's palette; empty when not drawn
    bool split = false;       // whether the visible count was measured
    bool shares = false;      // whether the shares were: on one thread only, as the stages are timed on their own
};

// Draws one untimed frame first, of the start-up view, which every path
// begins with (the sort's one-time array is allocated there), and calls
// afterFirst with it in FrameBuffer; then the timed frames, calls afterTimed
// with the last timed frame still in FrameBuffer, then the extra frames that
// split the time. Every frame is drawn on threads. Without split the extra
// frames are left out and the shares stay 0. Neither call counts as the
// frames' allocations.
ModeFigures measureMode(Object& object, int mode, ViewerPath path, const RunLength& length, bool split, FrameTeam& team,
                        const std::function<void()>& afterFirst, const std::function<void()>& afterTimed);

// The palette the window shows for the mode; black for a mode that draws nothing.
void setShownPalette(const Object& object, int mode);
// The digest of the frame in FrameBuffer in that palette.
std::string shownFrameSha256(const Object& object, int mode);
// The threads that draw the mode's start-up view of this mesh on a pool of
// count, as the frame pipeline chooses them; along the other viewer paths
// each frame's team follows its view.
int threadsDrawing(const Object& object, int mode, int count);

struct EmptyFrameFigures {
    double frameMicroseconds = 0;   // drawFrame of a mode that draws nothing
    double memsetMicroseconds = 0;  // one plain memset of the frame's bytes
};
// Medians of interleaved batches, about the given time in all.
EmptyFrameFigures measureEmptyFrame(Object& object, double seconds);
