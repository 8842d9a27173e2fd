#pragma once
// The views a benchmark run draws, one per frame, all of them views the
// program itself reaches from its start-up view with keys held.
#include "render/viewer.h"

struct Object;

enum class ViewerPath {
    start,     // the start-up view in every frame
    orbit,     // the left arrow held: the viewer turns on the spot
    approach,  // `a` held: the viewer flies towards the mesh and through it
};

// Walks one path. The approach never reaches a view that the depth sort could
// not key: before each step it bounds every view depth by the mesh's box, and
// where the next view would leave the sort's range, or would leave nothing in
// front of the near limit, it begins the approach again from the start view.
class ViewerWalk {
public:
    ViewerWalk(const Object& object, ViewerPath path);
    const Viewer& viewer() const { return current_; }
    void restart();
    void advance();
    // How often the approach began again from the start view.
    int restarts() const { return restarts_; }

private:
    const Object& object_;
    ViewerPath path_;
    Viewer start_;
    Viewer current_;
    int restarts_ = 0;
};

// The largest view depth any point of the object's box has from this viewer.
double farthestBoxDepth(const Object& object, const Viewer& viewer);
// Whether every key the depth sort can form from this view fits its table.
bool sortRangeHolds(const Object& object, const Viewer& viewer);
