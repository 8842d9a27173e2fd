#pragma once
// Writes a MeshSet as the renderer's mesh file: a "Tri-mesh" sub-object per
// part, split where a part has more vertices than the loader holds for one
// sub-object, every face followed by its colour's material name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>

#include "scene/object.h"
#include "tools/convert/mesh_set.h"

// The loader counts the vertices and triangles of a file in 32-bit integers.
constexpr std::size_t maxLoaderCount = 2147483647;

// The fewest bytes a file spends on one face (its line and its material's)
// and on one placed mesh (a sub-object's header and one vertex), so that a
// scene can be measured before it is read.
constexpr std::uint64_t leastFaceBytes =
    sizeof("Face 0:    A:0 B:0 C:0 AB:1 BC:1 CA:1\n") - 1 + sizeof("Material:\"r0g0b0a0\"\n") - 1;
constexpr std::uint64_t leastPartBytes = sizeof("Named object: \"m\"\nTri-mesh, Vertices: 1     Faces: 1\n") - 1 +
                                         sizeof("Vertex list:\nVertex 0:  X:0     Y:0     Z:0\nFace list:\n") - 1;

// "2 GB", "512 MB" or "1000 bytes": the largest unit that divides the size.
std::string sizeText(std::uint64_t bytes);

struct WriteCounts {
    std::size_t subObjects = 0;
    std::size_t vertices = 0;  // vertices repeated in several sub-objects count each time
    std::size_t faces = 0;
};

// The material name of a colour, such as r128g128b128a0.
std::string colourName(const Rgb& colour);

// Writes the whole file to out. A part whose faces use more than
// subObjectVertexLimit vertices is cut, in face order, into sub-objects that
// each repeat the vertices they need and number them from 0; the later ones
// are named NAME_2, NAME_3 and on. Coordinates are written as the shortest
// text that reads back as the same float. progress, when not null, gets a
// line at every tenth of the faces. Returns false with the reason in error
// when a write fails, the vertices written pass maxLoaderCount or the file
// would pass sizeLimit bytes; out then holds a cut file.
bool writeAsc(const MeshSet& set, std::FILE* out, std::uint64_t sizeLimit, WriteCounts& counts, std::string& error,
              std::ostream* progress);

// Writes the file at path, as writeOutputFile writes every tool's output:
// a file there is replaced only once the new one is complete, and the input
// itself is refused. On failure error says why.
bool writeAscFile(const MeshSet& set, const std::string& path, const std::string& input, std::uint64_t sizeLimit,
                  WriteCounts& counts, std::string& error, std::ostream* progress);
