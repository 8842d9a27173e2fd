#include "render/team_size.h"

#include <algorithm>

#include "display/frame.h"
#include "render/camera.h"
#include "render/mode_table.h"
#include "scene/object.h"

namespace {
// The modes' costs (ModeCosts in mode_table.h) are read off kestrix-bench's
// one-thread times of the shared meshes (a 1k sphere, 500 cubes, a 10k torus,
// a 100k terrain, a 1M blob) from the start-up view, mode by mode, where the
// small meshes give the pixels' part and the large ones the records'. A team
// shares the work out at the cost of waking its threads, of its stages'
// barriers and of storing, counting and binning what one thread draws as it
// goes, which bench/team_bench measures against every team size: a team
// gains from about teamWork, and takes a thread for every threadWork. A mode
// drawn in any order has no stages on a team, only the wake-up and the end,
// and gains from far less work.
struct TeamRule {
    double teamWork;
    double threadWork;
};
constexpr TeamRule stagedRule{200e3, 50e3};
constexpr TeamRule anyOrderRule{30e3, 15e3};
// Beyond this many threads the bands of 480 rows grow thin, and placing them,
// which every thread does for itself, costs as much as a thread saves.
constexpr int teamLimit = 64;

// The pixels a frame can fill: the frame's part of the box that the projected
// corners of the mesh's bounds span. The whole frame where the viewer is among
// the corners, some in front of the near limit and some not; nothing where
// none is in front, or for a mesh without vertices.
double reachedPixels(const Object& object, const Camera& camera)
{
    if (object.vertexCount == 0)
        return 0;
    double left = frameWidth, right = 0, top = frameHeight, bottom = 0;
    int inFront = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const double x = corner & 1 ? object.maxX : object.minX;
        const double y = corner & 2 ? object.maxY : object.minY;
        const double z = corner & 4 ? object.maxZ : object.minZ;
        const auto row = [&](const float axis[3], float offset) {
            return double(axis[0]) * x + double(axis[1]) * y + double(axis[2]) * z + double(offset);
        };
        const double depth = row(camera.forwardAxis, camera.forwardOffset);
        if (!(depth > nearLimit))
            continue;
        ++inFront;
        const double column = screenCentreX + row(camera.rightAxis, camera.rightOffset) * focalLength / depth;
        const double line = screenCentreY - row(camera.upAxis, camera.upOffset) * focalLength / depth;
        left = std::min(left, column);
        right = std::max(right, column);
        top = std::min(top, line);
        bottom = std::max(bottom, line);
    }
    if (inFront < 8)
        return inFront ? double(frameBytes) : 0;
    const double width = std::clamp(right, 0.0, double(frameWidth)) - std::clamp(left, 0.0, double(frameWidth));
    const double height = std::clamp(bottom, 0.0, double(frameHeight)) - std::clamp(top, 0.0, double(frameHeight));
    return std::max(width, 0.0) * std::max(height, 0.0);
}

double frameWork(const Object& object, int mode, double pixels)
{
    const ModeCosts& cost = ModeTable::facts[mode].cost;
    return cost.perVertex * object.vertexCount + cost.perTriangle * object.triangleCount + cost.perPixel * pixels;
}

const TeamRule& ruleOf(int mode)
{
    bool anyOrder = false;
    withMode(mode, [&](auto record) { anyOrder = decltype(record)::drawsInAnyOrder; });
    return anyOrder ? anyOrderRule : stagedRule;
}

// The team of a frame of the mode with this much work.
int teamFor(int mode, double work, int threadCount)
{
    const TeamRule& rule = ruleOf(mode);
    const int size = int(std::min({work / rule.threadWork, double(threadCount), double(teamLimit)}));
    if (work < rule.teamWork || size < 2)
        return 1;
    return size;
}
}

int largestTeamFor(const Object& object, int threadCount)
{
    int largest = 1;
    for (int mode = 0; mode < modeCount; ++mode)
        largest = std::max(
            largest, teamFor(mode, frameWork(object, mode, double(frameBytes)), std::min(threadCount, frameHeight)));
    return largest;
}

int teamSizeFor(const Object& object, int mode, const Camera& camera, int threadCount)
{
    if (!isMode(mode))
        return 1;
    return teamFor(mode, frameWork(object, mode, reachedPixels(object, camera)), std::min(threadCount, frameHeight));
}
