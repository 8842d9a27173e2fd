#pragma once
// Each drawing mode, described once for every number of threads: what its
// vertices need before its faces are looked at, where the things it draws
// come from (the vertices, the triangle list or the depth sort), how one is
// culled and projected, which rows it reaches, and how it is drawn into a
// band of rows. The frame pipeline (frame_pipeline.cpp) runs a description on
// a team of any size, a team of one included.
#include <cstdint>

#include "display/frame.h"
#include "raster/depth_triangle.h"
#include "raster/fixed.h"
#include "raster/lines.h"
#include "render/camera.h"
#include "render/face_projection.h"
#include "render/modes.h"
#include "render/transform.h"
#include "scene/object.h"

// What the vertex pass does before the faces are projected.
enum class VertexNeed {
    none,         // the point mode moves each vertex as it projects it
    transformed,  // into view space and projected (transformVertices)
    lit,          // and lit as well (transformAndLightVertices)
};

// Where the things a mode draws come from, in the order they are drawn.
enum class ThingSource {
    vertices,   // the vertex list
    triangles,  // the triangle list
    sorted,     // the depth sort's order, farthest first
};

// What a face's projection reads of the frame besides the face.
struct FrameView {
    const Camera& camera;
    SortResult sorted;  // the frame's sort, in the sorted modes
};

// Mode 0: each vertex in front of the near limit as one white pixel.
struct PointSteps {
    static constexpr VertexNeed vertices = VertexNeed::none;
    static constexpr ThingSource source = ThingSource::vertices;
    static constexpr bool clearsDepths = false;
    using Thing = std::uint32_t;  // the pixel's offset in the frame

    static bool project(Vertex& v, const FrameView& view, Thing& pixel)
    {
        moveToView(v, view.camera);
        if (!(v.viewDepth > nearLimit))
            return false;
        // A vertex just past the near limit and far off the axis projects beyond
        // the int range: truncToInt holds it at the range's end, and a NaN goes
        // to the most negative int, so the pixel test drops both like any
        // off-frame point.
        const std::int32_t x = truncToInt(projectX(v));
        const std::int32_t y = truncToInt(projectY(v));
        if (!plotsPixel(x, y))
            return false;
        pixel = std::uint32_t(RowOffsetTable[y] + x);
        return true;
    }
    static RowSpan rows(Thing pixel)
    {
        const auto y = std::int16_t(pixel / frameWidth);
        return {y, y};
    }
    static void draw(Thing pixel, const RowBand&) { FrameBuffer[pixel] = 255; }
};

// Mode 1: the antialiased edges of the front faces, in list order.
struct AddedEdgeSteps {
    static constexpr VertexNeed vertices = VertexNeed::transformed;
    static constexpr ThingSource source = ThingSource::triangles;
    static constexpr bool clearsDepths = false;
    using Thing = EdgeFace;

    static bool project(const Triangle& t, const FrameView& view, Thing& face)
    {
        // Every face is culled here, also one with a corner that has no normal.
        if (!passesNearTest(t) || facesAway(t, view.camera.eye))
            return false;
        face = projectEdges(t, 0);
        return true;
    }
    static RowSpan rows(const Thing& face) { return rowsReached(face.y[0], face.y[1], face.y[2]); }
    static void draw(const Thing& face, const RowBand& band) { drawAddedEdges(face, band); }
};

// Mode 2: the edges of the sorted faces, back to front, in the grey of their depth.
struct DepthCuedEdgeSteps {
    static constexpr VertexNeed vertices = VertexNeed::transformed;
    static constexpr ThingSource source = ThingSource::sorted;
    static constexpr bool clearsDepths = false;
    using Thing = EdgeFace;

    static bool project(const Triangle& t, const FrameView& view, Thing& face)
    {
        face = projectEdges(t, depthCue(t.sortKey, view.sorted));
        return true;
    }
    static RowSpan rows(const Thing& face) { return rowsReached(face.y[0], face.y[1], face.y[2]); }
    static void draw(const Thing& face, const RowBand& band) { drawSolidEdges(face, band); }
};

// Modes 3 to 5: the sorted faces filled back to front, in their material's
// colour (mode 3, outlined in mode 4) or Gouraud-shaded from the lit vertices
// (mode 5).
template <Shading shading, bool outline>
struct FilledSteps {
    static constexpr VertexNeed vertices = shading == Shading::lit ? VertexNeed::lit : VertexNeed::transformed;
    static constexpr ThingSource source = ThingSource::sorted;
    static constexpr bool clearsDepths = false;
    using Thing = FilledFace;

    static bool project(const Triangle& t, const FrameView&, Thing& face)
    {
        face = projectFilled(t, shading);
        return true;
    }
    static RowSpan rows(const Thing& face) { return rowsReached(face.y[0], face.y[1], face.y[2]); }
    static void draw(const Thing& face, const RowBand& band) { drawFilled(face, outline, band); }
};
using FlatSteps = FilledSteps<Shading::material, false>;
using OutlinedSteps = FilledSteps<Shading::material, true>;
using LitSteps = FilledSteps<Shading::lit, false>;

// Mode 6: the front faces in list order, each pixel kept only where it is
// nearer than the ZBuffer holds. The depth test alone decides what shows, so
// there is no sort and no limit on depth; the rows are cleared of the last
// frame's depths before they are drawn.
struct ZBufferedSteps {
    static constexpr VertexNeed vertices = VertexNeed::lit;
    static constexpr ThingSource source = ThingSource::triangles;
    static constexpr bool clearsDepths = true;
    using Thing = DepthFace;

    static bool project(const Triangle& t, const FrameView& view, Thing& face)
    {
        if (!passesNearTest(t) || facesAwayWithNormals(t, view.camera.eye))
            return false;
        face = projectDepth(t);
        return true;
    }
    static RowSpan rows(const Thing& face)
    {
        return rowsReached(face.corners[0].y, face.corners[1].y, face.corners[2].y);
    }
    static void draw(const Thing& face, const RowBand& band) { drawDepth(face, band); }
};

// Calls run(steps) with the description of the mode; a mode outside 0 to 6
// has none, and draws nothing.
template <typename Run>
void withModeSteps(int mode, Run&& run)
{
    switch (mode) {
    case 0: run(PointSteps{}); break;
    case 1: run(AddedEdgeSteps{}); break;
    case 2: run(DepthCuedEdgeSteps{}); break;
    case 3: run(FlatSteps{}); break;
    case 4: run(OutlinedSteps{}); break;
    case 5: run(LitSteps{}); break;
    case 6: run(ZBufferedSteps{}); break;
    default: break;
    }
}
