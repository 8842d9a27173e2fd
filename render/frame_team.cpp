#include "render/frame_team.h"

#include <algorithm>
#include <system_error>

#include "display/frame.h"
#include "render/render_threads.h"
#include "render/team_size.h"
#include "scene/object.h"

FrameTeam::FrameTeam(Object& object, RenderThreads& threads)
    : FrameTeam(object, threads, largestTeamFor(object, threads.count()))
{
}

FrameTeam::FrameTeam(Object& object, RenderThreads& threads, int largestTeam)
    : object(object), threads(threads), largestTeam(std::clamp(largestTeam, 1, std::min(threads.count(), frameHeight))),
      storage(this->largestTeam > 1 ? std::make_unique<FrameStorage>(object, this->largestTeam) : nullptr)
{
}

std::string FrameTeam::start()
{
    try {
        threads.start(largestTeam);
    } catch (const std::system_error& failure) {
        return "cannot start " + std::to_string(largestTeam) + " drawing threads: " + failure.code().message();
    }
    return {};
}
