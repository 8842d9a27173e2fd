#pragma once
// The seven drawing modes, each one record with all its facts: what its
// vertices need before its triangles are looked at, where its primitives (the
// projected points or triangles it draws) come from, how a triangle is culled,
// the primitive it projects and the rows that reaches, how it is drawn into a
// band of rows, the palette it is shown in and what a frame of it costs one
// thread. The mode table at the end lists them in mode order; the frame
// pipeline (frame_pipeline.cpp) runs any of them on a team of any size, a team
// of one included.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "display/frame.h"
#include "raster/depth_triangle.h"
#include "raster/fixed.h"
#include "raster/lines.h"
#include "raster/row_band.h"
#include "raster/shaded_triangle.h"
#include "render/camera.h"
#include "render/modes.h"
#include "render/transform.h"
#include "scene/object.h"

// What the vertex pass does before the primitives are projected.
enum class VertexNeed {
    none,         // the point mode moves each vertex as it projects it
    transformed,  // into view space and projected (transformVertices)
    lit,          // and lit as well (transformAndLightVertices)
};

// Where a mode's primitives come from, in the order they are drawn.
enum class PrimitiveSource {
    vertices,   // the vertex list
    triangles,  // the triangle list, each culled by the mode as it is projected
    sorted,     // the depth sort's order, farthest first, culled by the mode in the sort
};

// The palette a mode is shown in (fillModePalette).
enum class ModePalette {
    grey,        // the grey ramp
    colorTable,  // the object's colour table, every entry copied unscaled
};

// What a frame of the mode costs one thread, in nanoseconds, per vertex
// moved, per triangle culled, sorted, projected and set up, and per pixel of
// the mesh's projected bounds; the team's size follows from it (team_size.cpp).
struct ModeCosts {
    double perVertex;
    double perTriangle;
    double perPixel;
};

// What a primitive's projection reads of the frame besides its source.
struct FrameView {
    const Camera& camera;
    SortResult sorted;  // the frame's sort, in the sorted modes
};

// The cull of the sorted and the z-buffered modes: too near, or turned away
// with a normal at every corner.
inline bool culledWithNormals(const Triangle& t, const Camera& camera)
{
    return !passesNearTest(t) || facesAwayWithNormals(t, camera.eye);
}

// Mode 0: each vertex in front of the near limit as one white pixel. Every
// point writes the same value, so the frame is the same in any order of
// drawing (drawsInAnyOrder): a team plots its points as it projects them,
// with no bands (plotOnTeam).
struct PointsMode {
    static constexpr VertexNeed vertices = VertexNeed::none;
    static constexpr PrimitiveSource source = PrimitiveSource::vertices;
    static constexpr bool clearsDepths = false;
    static constexpr bool drawsInAnyOrder = true;
    static constexpr bool projectsInSort = false;
    static constexpr ModePalette palette = ModePalette::grey;
    static constexpr ModeCosts cost = {12, 0, 0};

    struct Primitive {
        std::uint32_t pixel;  // the pixel's offset in the frame

        RowSpan rows() const
        {
            const auto y = std::int16_t(pixel / frameWidth);
            return {y, y};
        }
    };

    // False for a vertex that plots no pixel.
    static bool project(Vertex& v, const FrameView& view, Primitive& point)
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
        point.pixel = std::uint32_t(RowOffsetTable[y] + x);
        return true;
    }
    static void draw(const Primitive& point, const RowBand&) { FrameBuffer[point.pixel] = 255; }
    // The same write from any thread of a team: two threads may plot one
    // pixel, so it is an atomic store (relaxed: the team's end orders it
    // before the frame is read), which is a plain byte store on every target.
    static void plotOnTeam(const Primitive& point)
    {
        __atomic_store_n(&FrameBuffer[point.pixel], 255, __ATOMIC_RELAXED);
    }
};

// The triangle of the wireframe modes: its three projected corners, and the
// palette index of its solid edges.
struct WireframeTriangle {
    float x[3], y[3];
    std::int32_t color;

    RowSpan rows() const { return rowsReached(y[0], y[1], y[2]); }
};

inline WireframeTriangle projectWireframe(const Triangle& t, std::int32_t color)
{
    return {{t.v0->screenX, t.v1->screenX, t.v2->screenX}, {t.v0->screenY, t.v1->screenY, t.v2->screenY}, color};
}

// Mode 1: the antialiased edges of the front-facing triangles, in list order,
// adding up where they cross.
struct WireframeMode {
    static constexpr VertexNeed vertices = VertexNeed::transformed;
    static constexpr PrimitiveSource source = PrimitiveSource::triangles;
    static constexpr bool clearsDepths = false;
    static constexpr bool drawsInAnyOrder = false;
    static constexpr bool projectsInSort = false;
    static constexpr ModePalette palette = ModePalette::grey;
    static constexpr ModeCosts cost = {5, 30, 0.3};
    using Primitive = WireframeTriangle;

    // Every triangle turned away is culled, also one with a corner that has no normal.
    static bool culls(const Triangle& t, const Camera& camera)
    {
        return !passesNearTest(t) || facesAway(t, camera.eye);
    }
    static void project(const Triangle& t, const FrameView&, Primitive& edges) { edges = projectWireframe(t, 0); }
    static void draw(const Primitive& f, const RowBand& band)
    {
        drawClippedAALine(f.x[0], f.y[0], f.x[1], f.y[1], band);
        drawClippedAALine(f.x[1], f.y[1], f.x[2], f.y[2], band);
        drawClippedAALine(f.x[2], f.y[2], f.x[0], f.y[0], band);
    }
};

// Mode 2: the edges of the sorted triangles, back to front, in the grey of
// their depth. The sort projects them as it keys them (projectsInSort, see
// the filled modes), before the frame's range of keys is known: the edges
// hold their key until the drawing takes them and turns it into the grey.
struct DepthCuedWireframeMode {
    static constexpr VertexNeed vertices = VertexNeed::transformed;
    static constexpr PrimitiveSource source = PrimitiveSource::sorted;
    static constexpr bool clearsDepths = false;
    static constexpr bool drawsInAnyOrder = false;
    static constexpr bool projectsInSort = true;
    static constexpr ModePalette palette = ModePalette::grey;
    static constexpr ModeCosts cost = {5, 45, 0.1};
    using Primitive = WireframeTriangle;

    static bool culls(const Triangle& t, const Camera& camera) { return culledWithNormals(t, camera); }
    // The grey of a key: white at the nearest key of the frame, black at the
    // farthest. When every triangle of the frame has the same key there is no
    // depth to cue: all of them are the nearest, and the nearest is white.
    static std::int32_t depthCue(std::int32_t key, const SortResult& sorted)
    {
        const std::int32_t range = sorted.maxKey - sorted.minKey;
        return range == 0 ? 255 : 255 - ((key - sorted.minKey) * 255) / range;
    }
    static void project(const Triangle& t, const FrameView& view, Primitive& edges)
    {
        edges = projectWireframe(t, depthCue(t.sortKey, view.sorted));
    }
    static void projectInSort(const Triangle& t, std::int32_t key, Primitive& edges)
    {
        edges = projectWireframe(t, key);
    }
    static void takeFromSort(const Primitive& projected, const FrameView& view, Primitive& edges)
    {
        edges = projected;
        edges.color = depthCue(projected.color, view.sorted);
    }
    static void draw(const Primitive& f, const RowBand& band)
    {
        drawClippedLine(f.x[0], f.y[0], f.x[1], f.y[1], f.color, band);
        drawClippedLine(f.x[1], f.y[1], f.x[2], f.y[2], f.color, band);
        drawClippedLine(f.x[2], f.y[2], f.x[0], f.y[0], f.color, band);
    }
};

// The triangle of the filled modes: the corners truncated for the Gouraud
// fill. The primitives of a large mesh are written and read again once a
// frame, so each holds only what its mode draws with.
struct FilledTriangle {
    ShadedPoint corners[3];

    RowSpan rows() const { return rowsReached(corners[0].y, corners[1].y, corners[2].y); }
};
// The outlined mode's, with the corners rounded to floats for the outline as well.
struct OutlinedTriangle : FilledTriangle {
    float x[3], y[3];
};

enum class Shading { material, lit };

constexpr std::int32_t outlineIndex = 255;  // the colour table's outline grey

// Modes 3 to 5: the sorted triangles filled back to front, in their
// material's colour (mode 3, outlined in mode 4) or Gouraud-shaded from the
// lit vertices (mode 5). A triangle's projection needs nothing of the frame's
// sort, so modes 3 and 5 have the sort project each triangle it keeps while
// the record and its corners are at hand (projectsInSort), in list order, and
// their drawing reads the small projected triangles instead of the records
// and corners in depth order, which lie all over a large mesh. Mode 4's
// primitive, with its outline, is nearly as large as the record itself, and
// is projected in depth order.
template <Shading shading, bool outline>
struct FilledTrianglesMode {
    static constexpr VertexNeed vertices = shading == Shading::lit ? VertexNeed::lit : VertexNeed::transformed;
    static constexpr PrimitiveSource source = PrimitiveSource::sorted;
    static constexpr bool clearsDepths = false;
    static constexpr bool drawsInAnyOrder = false;
    static constexpr bool projectsInSort = !outline;
    static constexpr ModePalette palette = shading == Shading::lit ? ModePalette::grey : ModePalette::colorTable;
    static constexpr ModeCosts cost = shading == Shading::lit ? ModeCosts{15, 35, 0.35}
                                      : outline               ? ModeCosts{5, 45, 0.35}
                                                              : ModeCosts{5, 30, 0.3};
    using Primitive = std::conditional_t<outline, OutlinedTriangle, FilledTriangle>;

    static bool culls(const Triangle& t, const Camera& camera) { return culledWithNormals(t, camera); }
    static void project(const Triangle& t, const FrameView&, Primitive& f) { projectInSort(t, 0, f); }
    static void projectInSort(const Triangle& t, std::int32_t, Primitive& f)
    {
        const Vertex* const corners[3] = {t.v0, t.v1, t.v2};
        const std::int32_t color = shading == Shading::lit ? 0 : t.material->colorIndex;
        for (int i = 0; i < 3; ++i) {
            const Vertex& v = *corners[i];
            f.corners[i] = {v.screenColumn, v.screenRow, shading == Shading::lit ? v.intensity : color};
            if constexpr (outline) {
                f.x[i] = v.screenX;
                f.y[i] = v.screenY;
            }
        }
    }
    static void takeFromSort(const Primitive& projected, const FrameView&, Primitive& f) { f = projected; }
    static void draw(const Primitive& f, const RowBand& band)
    {
        const ShadedPoint* const corners[3] = {&f.corners[0], &f.corners[1], &f.corners[2]};
        drawShadedTriangle(corners, band);
        if constexpr (outline) {
            // The outline follows the projection itself, not the truncated corners of the fill.
            drawClippedLine(f.x[0], f.y[0], f.x[1], f.y[1], outlineIndex, band);
            drawClippedLine(f.x[1], f.y[1], f.x[2], f.y[2], outlineIndex, band);
            drawClippedLine(f.x[2], f.y[2], f.x[0], f.y[0], outlineIndex, band);
        }
    }
};
using SortedTrianglesMode = FilledTrianglesMode<Shading::material, false>;
using OutlinedTrianglesMode = FilledTrianglesMode<Shading::material, true>;
using LitTrianglesMode = FilledTrianglesMode<Shading::lit, false>;

// Mode 6: the front-facing triangles in list order, each pixel kept only
// where it is nearer than the ZBuffer holds. The depth test alone decides
// what shows, so there is no sort and no limit on depth; the rows are cleared
// of the last frame's depths before they are drawn.
struct ZBufferedMode {
    static constexpr VertexNeed vertices = VertexNeed::lit;
    static constexpr PrimitiveSource source = PrimitiveSource::triangles;
    static constexpr bool clearsDepths = true;
    static constexpr bool drawsInAnyOrder = false;
    static constexpr bool projectsInSort = false;
    static constexpr ModePalette palette = ModePalette::grey;
    static constexpr ModeCosts cost = {15, 45, 2.5};

    struct Primitive {
        DepthPoint corners[3];

        RowSpan rows() const { return rowsReached(corners[0].y, corners[1].y, corners[2].y); }
    };

    static bool culls(const Triangle& t, const Camera& camera) { return culledWithNormals(t, camera); }
    static DepthPoint depthPoint(const Vertex& v) { return {v.screenX, v.screenY, v.invDepth, v.intensity}; }
    static void project(const Triangle& t, const FrameView&, Primitive& f)
    {
        f = {{depthPoint(*t.v0), depthPoint(*t.v1), depthPoint(*t.v2)}};
    }
    static void draw(const Primitive& f, const RowBand& band)
    {
        const DepthPoint* const corners[3] = {&f.corners[0], &f.corners[1], &f.corners[2]};
        drawDepthTriangle(corners, band);
    }
};

// Room for one triangle of any mode that projects in the sort: each such
// mode projects a kept triangle with projectInSort(triangle, key, primitive)
// as the sort keys it, and its drawing takes the primitive with
// takeFromSort(projected, view, primitive).
constexpr std::size_t sortPrimitiveBytes = std::max(sizeof(FilledTriangle), sizeof(WireframeTriangle));

// The facts of a mode that are read by its number.
struct ModeFacts {
    ModePalette palette;
    ModeCosts cost;
};

// The modes in the order of their numbers.
template <typename... Modes>
struct ModeList {
    static constexpr int count = sizeof...(Modes);
    static constexpr ModeFacts facts[count] = {{Modes::palette, Modes::cost}...};

    // Calls run(record) with the record of the mode; a mode outside the list
    // has none, and draws nothing.
    template <typename Run>
    static void with(int mode, Run&& run)
    {
        int number = 0;
        (void)((number++ == mode && (run(Modes{}), true)) || ...);
    }
};

using ModeTable = ModeList<PointsMode, WireframeMode, DepthCuedWireframeMode, SortedTrianglesMode,
                           OutlinedTrianglesMode, LitTrianglesMode, ZBufferedMode>;
constexpr int modeCount = ModeTable::count;

template <typename Run>
void withMode(int mode, Run&& run)
{
    ModeTable::with(mode, run);
}

// Whether a mode number names a mode of the table.
constexpr bool isMode(int mode)
{
    return mode >= 0 && mode < modeCount;
}
