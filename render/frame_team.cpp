/*
 * Binds one object to the run's threads under a team limit fixed at construction, which sizes both
 * the lazily built storage and the thread start.
 */
#include "render/frame_team.h"

#include <algorithm>

#include "display/frame.h"
#include "render/render_threads.h"
#include "render/team_size.h"
#include "scene/object.h"

FrameTeam::FrameTeam(Object& object, RenderThreads& threads)
    : FrameTeam(object, threads, largestTeamFor(object, threads.count()))
{
}

// With 8 threads and more rows than that, 300 becomes 8 and 0 becomes 1.
FrameTeam::FrameTeam(Object& object, RenderThreads& threads, int largestTeam)
    : object(object), threads(threads), largestTeam(std::clamp(largestTeam, 1, std::min(threads.count(), frameHeight)))
{
}

FrameStorage& FrameTeam::storage()
{
    // If the constructor throws, made_ stays null and the next call tries again.
    if (!made_)
        made_ = std::make_unique<FrameStorage>(object, largestTeam);
    return *made_;
}

std::string FrameTeam::start()
{
    const int running = threads.start(largestTeam);
    if (running >= largestTeam)
        return {};
    return "drawing on " + std::to_string(running) + " of " + std::to_string(largestTeam) +
           " threads, as the system gives no more: " + threads.refusal();
}
