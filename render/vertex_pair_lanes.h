#pragma once
// The batch driver's glue (vertex_lanes.h) for the lanes files that move,
// project and light two vertices at a time in the two double lanes of a
// 128-bit register (vertex_lanes_neon.cpp, vertex_lanes_wasm.cpp): the
// camera's three rows laid out once per pass as records of the file's own,
// and the pass with or without lighting.
#include <cstdint>

#include "render/camera.h"
#include "render/vertex_lanes.h"
#include "scene/object.h"

struct Light;

// Row is the file's record of one camera row, made by row(axis, offset);
// viewTwo and lightTwo fill two entries of a batch from a position on.
template <typename Row, Row (*row)(const float[3], float),
          void (*viewTwo)(Vertex* const[], const Row&, const Row&, const Row&, ViewedBatch&, int),
          void (*lightTwo)(Vertex* const[], const Light&, const Camera&, ViewedBatch&, int)>
struct PairLanes {
    static constexpr int width = 2;
    struct Rows {
        Row up, right, forward;
        explicit Rows(const Camera& camera)
            : up(row(camera.upAxis, camera.upOffset)), right(row(camera.rightAxis, camera.rightOffset)),
              forward(row(camera.forwardAxis, camera.forwardOffset))
        {
        }
    };
    static void view(Vertex* const v[], const Rows& rows, ViewedBatch& batch, int at)
    {
        viewTwo(v, rows.up, rows.right, rows.forward, batch, at);
    }
    static void light(Vertex* const v[], const Light& light, const Camera& camera, ViewedBatch& batch, int at)
    {
        lightTwo(v, light, camera, batch, at);
    }
    // The vertex pass from first, lit where light is given.
    static Vertex* transform(Vertex* first, const Camera& camera, const Light* light, std::int32_t count)
    {
        return light ? transformInLanes<PairLanes, true>(first, camera, light, count)
                     : transformInLanes<PairLanes, false>(first, camera, light, count);
    }
};
