#pragma once
// The triangles a conversion writes: one part per mesh placed in the input's
// scene, each with its own welded vertices in output coordinates, and the
// colour every face is drawn with.
#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    std::uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};

struct MeshPart {
    std::string name;
    std::vector<float> positions;        // x, y, z of each vertex
    std::vector<std::uint32_t> corners;  // three vertex numbers per face, A, B, C counter-clockwise seen from outside
    std::vector<std::uint32_t> colours;  // per face, an index into MeshSet::colours

    std::size_t vertexCount() const { return positions.size() / 3; }
    std::size_t faceCount() const { return colours.size(); }
};

struct MeshSet {
    std::vector<MeshPart> parts;
    std::vector<Rgb> colours;  // distinct, in the order faces first use them

    std::size_t faceCount() const;
    // Whether the vertices span more than one point: the loader fits the
    // largest extent to 250 and can scale nothing else.
    bool hasExtent() const;
    // The largest of the bounding box's extents along x, y and z.
    double largestExtent() const;
    // Whether the loader's sizing, in 32-bit floats, can bring the largest
    // extent to 250: the extent itself and the scale 250 / extent must both
    // be finite as floats.
    bool loaderCanScale() const;
    // Moves every vertex by the same offset so that the bounding box of all
    // parts is centred on the origin, where the viewer looks.
    void centre();
    // Removes faces of zero area (corners that coincide or lie on one line) and
    // returns how many went. Vertices only they used stay in positions, unused.
    std::size_t dropDegenerateFaces();
    // Removes parts left without faces.
    void dropEmptyParts();
};
