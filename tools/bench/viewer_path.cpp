#include "tools/bench/viewer_path.h"

#include <algorithm>

#include "render/camera.h"
#include "render/modes.h"
#include "scene/object.h"

ViewerWalk::ViewerWalk(const Object& object, ViewerPath path) : object_(object), path_(path)
{
    start_.place(object);
    if (path == ViewerPath::orbit)
        start_.held[heldLeft] = 1;
    if (path == ViewerPath::approach)
        start_.held[heldForward] = 1;
    current_ = start_;
}

void ViewerWalk::restart()
{
    current_ = start_;
    restarts_ = 0;
}

void ViewerWalk::advance()
{
    if (path_ == ViewerPath::start)
        return;
    Viewer next = current_;
    next.applyHeldKeys();
    if (path_ == ViewerPath::approach &&
        (!sortRangeHolds(object_, next) || !(farthestBoxDepth(object_, next) >= nearLimit))) {
        next = start_;
        ++restarts_;
    }
    current_ = next;
}

double farthestBoxDepth(const Object& object, const Viewer& viewer)
{
    Camera camera;
    viewer.aimCamera(camera);
    // View depth is linear in the point, so its largest value over the box is
    // at a corner, and every vertex lies in the box the loader measured.
    double farthest = -1e300;
    for (int corner = 0; corner < 8; ++corner) {
        const double x = double(corner & 1 ? object.maxX : object.minX);
        const double y = double(corner & 2 ? object.maxY : object.minY);
        const double z = double(corner & 4 ? object.maxZ : object.minZ);
        const double depth = double(camera.forwardAxis[0]) * x + double(camera.forwardAxis[1]) * y +
                             double(camera.forwardAxis[2]) * z + double(camera.forwardOffset);
        farthest = std::max(farthest, depth);
    }
    return farthest;
}

bool sortRangeHolds(const Object& object, const Viewer& viewer)
{
    // A key is the mean of three stored depths, each rounded to a float, times
    // a factor a little above one third: the margin covers both roundings.
    const double largestKey = farthestBoxDepth(object, viewer) * (1.0 + 1e-6);
    return largestKey < double(sortBucketCount - 1);
}
