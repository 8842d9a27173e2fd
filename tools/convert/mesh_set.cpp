/*
 * Measures, moves and thins out the triangles held in a MeshSet. Sizing and centring both rest on
 * one bounding box over all parts, worked out afresh on each call in double precision, so nothing
 * is cached that a change could make stale. Dropping faces can leave a part with none, and
 * removing such parts is a separate step to run afterwards.
 */
#include "tools/convert/mesh_set.h"

#include <algorithm>
#include <limits>

std::size_t MeshSet::faceCount() const
{
    std::size_t count = 0;
    for (const MeshPart& part : parts)
        count += part.faceCount();
    return count;
}

bool MeshSet::hasExtent() const
{
    // Comparing with the first vertex is enough: if all equal it, they equal each other.
    const float* first = nullptr;
    for (const MeshPart& part : parts)
        for (std::size_t i = 0; i < part.positions.size(); i += 3) {
            const float* p = &part.positions[i];
            if (!first)
                first = p;
            else if (p[0] != first[0] || p[1] != first[1] || p[2] != first[2])
                return true;
        }
    return false;
}

namespace {
struct Bounds {
    double low[3], high[3];
};

// low above high along every axis when there are no vertices.
Bounds boundsOf(const std::vector<MeshPart>& parts)
{
    constexpr double far = std::numeric_limits<double>::infinity();
    Bounds b = {{far, far, far}, {-far, -far, -far}};
    for (const MeshPart& part : parts)
        for (std::size_t i = 0; i < part.positions.size(); i += 3)
            for (int axis = 0; axis < 3; ++axis) {
                b.low[axis] = std::min(b.low[axis], double(part.positions[i + axis]));
                b.high[axis] = std::max(b.high[axis], double(part.positions[i + axis]));
            }
    return b;
}
}

double MeshSet::largestExtent() const
{
    const Bounds b = boundsOf(parts);
    // Starting at 0 makes a set without vertices come out as 0, where high minus low is minus
    // infinity.
    double extent = 0;
    for (int axis = 0; axis < 3; ++axis)
        extent = std::max(extent, b.high[axis] - b.low[axis]);
    return extent;
}

bool MeshSet::loaderCanScale() const
{
    constexpr double largest = std::numeric_limits<float>::max();
    const double extent = largestExtent();
    // The zero test comes first, so the division has a positive divisor. An extent of 1e-37 gives
    // a scale of 2.5e39, past the float maximum of about 3.4e38, and is refused.
    return extent > 0 && extent <= largest && 250.0 / extent <= largest;
}

void MeshSet::centre()
{
    const Bounds b = boundsOf(parts);
    const double* const low = b.low;
    const double* const high = b.high;
    if (low[0] > high[0])
        return;  // no vertices
    // The half sum in double stays finite for any two floats, and so does each
    // moved coordinate: it lies within half the extent of the origin.
    double middle[3];
    // With low 2 and high 6 the middle is 4, and the axis then runs from -2 to 2.
    for (int axis = 0; axis < 3; ++axis)
        middle[axis] = low[axis] * 0.5 + high[axis] * 0.5;
    for (MeshPart& part : parts)
        for (std::size_t i = 0; i < part.positions.size(); i += 3)
            for (int axis = 0; axis < 3; ++axis)
                part.positions[i + axis] = float(double(part.positions[i + axis]) - middle[axis]);
}

std::size_t MeshSet::dropDegenerateFaces()
{
    std::size_t dropped = 0;
    for (MeshPart& part : parts) {
        // Kept faces slide down in order over dropped ones: if face 1 of 0, 1, 2 goes, face 2
        // lands in slot 1. kept never passes f, so no untested face is overwritten.
        std::size_t kept = 0;
        for (std::size_t f = 0; f < part.faceCount(); ++f) {
            const float* a = &part.positions[3 * std::size_t(part.corners[3 * f])];
            const float* b = &part.positions[3 * std::size_t(part.corners[3 * f + 1])];
            const float* c = &part.positions[3 * std::size_t(part.corners[3 * f + 2])];
            // In floats, edges of 1e-30 would give products of 1e-60 that round to zero and lose a
            // real face; doubles hold them.
            double e1[3], e2[3];
            for (int axis = 0; axis < 3; ++axis) {
                e1[axis] = double(b[axis]) - double(a[axis]);
                e2[axis] = double(c[axis]) - double(a[axis]);
            }
            const double nx = e1[1] * e2[2] - e1[2] * e2[1];
            const double ny = e1[2] * e2[0] - e1[0] * e2[2];
            const double nz = e1[0] * e2[1] - e1[1] * e2[0];
            // The cross product is twice the area as a vector. The test is for exact zero, so thin
            // slivers stay.
            if (nx == 0 && ny == 0 && nz == 0) {
                ++dropped;
                continue;
            }
            std::copy_n(&part.corners[3 * f], 3, &part.corners[3 * kept]);
            part.colours[kept] = part.colours[f];
            ++kept;
        }
        // faceCount() reads colours, so both arrays shrink together, after the loop that counts by
        // it.
        part.corners.resize(3 * kept);
        part.colours.resize(kept);
    }
    return dropped;
}

void MeshSet::dropEmptyParts()
{
    std::erase_if(parts, [](const MeshPart& part) { return part.faceCount() == 0; });
}
