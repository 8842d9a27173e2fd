#pragma once
// A triangle projected for its mode's rasterizer, from the projection of its
// vertices that the vertex pass made, and drawn from that into a band of rows.
// A team of one projects a batch of faces ahead of their fills, a larger team
// a whole frame ahead; both draw the same records the same way.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "raster/depth_triangle.h"
#include "raster/fixed.h"
#include "raster/lines.h"
#include "raster/row_band.h"
#include "raster/shaded_triangle.h"
#include "render/modes.h"
#include "scene/object.h"

// The Gouraud modes: the corners truncated for the fill, and rounded to
// floats for the outline.
struct FilledFace {
    ShadedPoint corners[3];
    float x[3], y[3];
};

// The z-buffered mode.
struct DepthFace {
    DepthPoint corners[3];
};

// The line modes: the three corners, and the palette index of the solid edges.
struct EdgeFace {
    float x[3], y[3];
    std::int32_t color;
};

// The rows a projected face can write, with a row to spare on either side
// for the rounding of its corners and of the line clipping; the whole frame
// for a corner row that is not a number.
struct RowSpan {
    std::int16_t first;
    std::int16_t last;

    bool meets(const RowBand& band) const { return first <= band.last && last >= band.first; }
};

inline RowSpan rowsReached(float y0, float y1, float y2)
{
    if (std::isnan(y0) || std::isnan(y1) || std::isnan(y2))
        return {0, frameHeight - 1};
    // Without a NaN, plain comparisons give the values of std::fmin and
    // std::fmax, and inline where those stay calls into the library: on
    // terrain-100k the calls took 8% of a frame of 15 threads.
    const double low = std::min({y0, y1, y2});
    const double high = std::max({y0, y1, y2});
    const double first = std::min(std::max(std::floor(low) - 1, 0.0), double(frameHeight - 1));
    const double last = std::min(std::max(std::floor(high) + 1, 0.0), double(frameHeight - 1));
    return {std::int16_t(first), std::int16_t(last)};
}

enum class Shading { material, lit };

inline FilledFace projectFilled(const Triangle& t, Shading shading)
{
    FilledFace f;
    const Vertex* const corners[3] = {t.v0, t.v1, t.v2};
    const std::int32_t colour = t.material->colorIndex;
    for (int i = 0; i < 3; ++i) {
        const Vertex& v = *corners[i];
        f.corners[i] = {v.screenColumn, v.screenRow, shading == Shading::lit ? v.intensity : colour};
        f.x[i] = v.screenX;
        f.y[i] = v.screenY;
    }
    return f;
}

constexpr std::int32_t outlineIndex = 255;  // the colour table's outline grey

inline void drawFilled(const FilledFace& f, bool outline, const RowBand& band)
{
    const ShadedPoint* const corners[3] = {&f.corners[0], &f.corners[1], &f.corners[2]};
    drawShadedTriangle(corners, band);
    if (outline) {
        // The outline follows the projection itself, not the truncated corners of the fill.
        drawClippedLine(f.x[0], f.y[0], f.x[1], f.y[1], outlineIndex, band);
        drawClippedLine(f.x[1], f.y[1], f.x[2], f.y[2], outlineIndex, band);
        drawClippedLine(f.x[2], f.y[2], f.x[0], f.y[0], outlineIndex, band);
    }
}

inline DepthPoint depthPoint(const Vertex& v)
{
    return {v.screenX, v.screenY, v.invDepth, v.intensity};
}

inline DepthFace projectDepth(const Triangle& t)
{
    return {{depthPoint(*t.v0), depthPoint(*t.v1), depthPoint(*t.v2)}};
}

inline void drawDepth(const DepthFace& f, const RowBand& band)
{
    const DepthPoint* const corners[3] = {&f.corners[0], &f.corners[1], &f.corners[2]};
    drawDepthTriangle(corners, band);
}

inline EdgeFace projectEdges(const Triangle& t, std::int32_t color)
{
    return {{t.v0->screenX, t.v1->screenX, t.v2->screenX}, {t.v0->screenY, t.v1->screenY, t.v2->screenY}, color};
}

// Mode 1: antialiased edges that add up.
inline void drawAddedEdges(const EdgeFace& f, const RowBand& band)
{
    drawClippedAALine(f.x[0], f.y[0], f.x[1], f.y[1], band);
    drawClippedAALine(f.x[1], f.y[1], f.x[2], f.y[2], band);
    drawClippedAALine(f.x[2], f.y[2], f.x[0], f.y[0], band);
}

// Mode 2: solid edges in the face's grey.
inline void drawSolidEdges(const EdgeFace& f, const RowBand& band)
{
    drawClippedLine(f.x[0], f.y[0], f.x[1], f.y[1], f.color, band);
    drawClippedLine(f.x[1], f.y[1], f.x[2], f.y[2], f.color, band);
    drawClippedLine(f.x[2], f.y[2], f.x[0], f.y[0], f.color, band);
}

// Mode 2's grey for a key: white at the nearest key of the frame, black at the
// farthest. When every face of the frame has the same key there is no depth
// to cue: all of them are the nearest, and the nearest is white.
inline std::int32_t depthCue(std::int32_t key, const SortResult& sorted)
{
    const std::int32_t range = sorted.maxKey - sorted.minKey;
    return range == 0 ? 255 : 255 - ((key - sorted.minKey) * 255) / range;
}
