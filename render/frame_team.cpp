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

FrameTeam::FrameTeam(Object& object, RenderThreads& threads, int largestTeam)
    : object(object), threads(threads), largestTeam(std::clamp(largestTeam, 1, std::min(threads.count(), frameHeight)))
{
}

FrameStorage& FrameTeam::storage()
{
    if (!made_)
        made_ = std::make_unique<FrameStorage>(object, largestTeam);
    return *made_;
}

std::string FrameTeam::start()
{
    const int wanted = largestTeam;
    largestTeam = threads.start(wanted);
    const std::string refusal = threads.refusal();
    // The storage too is made now, for as large a team as it fits; a team of
    // one needs none.
    bool memoryShort = false;
    while (largestTeam > 1 && !made_) {
        try {
            made_ = std::make_unique<FrameStorage>(object, largestTeam);
        } catch (const RendererException&) {
            memoryShort = true;
            largestTeam /= 2;
        }
    }
    if (largestTeam >= wanted)
        return {};
    std::string told = "drawing on " + std::to_string(largestTeam) + " of " + std::to_string(wanted) + " threads, as ";
    if (memoryShort)
        told += "the memory of a larger team could not be had";
    if (memoryShort && !refusal.empty())
        told += ", and ";
    if (!refusal.empty())
        told += "the system gives no more: " + refusal;
    return told;
}
