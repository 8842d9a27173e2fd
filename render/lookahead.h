#pragma once
// A second walk of the triangle list, a few triangles ahead of the one being
// tested. In a large mesh the vertices have left the caches by the time the
// triangles are culled and keyed; fetched this far ahead, their view depths
// have arrived when the test needs them.
#include "scene/object.h"

class TriangleLookahead {
public:
    static constexpr int distance = 12;

    explicit TriangleLookahead(const Triangle* first) : ahead_(first)
    {
        for (int i = 0; i < distance && ahead_; ++i)
            ahead_ = ahead_->next;
    }
    // Fetches the corners of the triangle this far ahead and moves on by one.
    void step()
    {
        if (!ahead_)
            return;
        __builtin_prefetch(&ahead_->v0->viewDepth);
        __builtin_prefetch(&ahead_->v1->viewDepth);
        __builtin_prefetch(&ahead_->v2->viewDepth);
        ahead_ = ahead_->next;
    }

private:
    const Triangle* ahead_;
};
