#pragma once
// Writes a MeshSet as the renderer's mesh file: a "Tri-mesh" sub-object per
// part, split where a part has more vertices than the loader holds for one
// sub-object, every face followed by its colour's material name.
#include <cstddef>
#include <cstdio>
#include <iosfwd>
#include <string>

#include "scene/object.h"
#include "tools/convert/mesh_set.h"

// The loader counts the vertices and triangles of a file in 32-bit integers.
constexpr std::size_t maxLoaderCount = 2147483647;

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
// when a write fails or the vertices written pass maxLoaderCount.
bool writeAsc(const MeshSet& set, std::FILE* out, WriteCounts& counts, std::string& error, std::ostream* progress);

// Writes the file at path, as writeOutputFile writes every tool's output:
// a file there is replaced only once the new one is complete, and the input
// itself is refused. On failure error says why.
bool writeAscFile(const MeshSet& set, const std::string& path, const std::string& input, WriteCounts& counts,
                  std::string& error, std::ostream* progress);
