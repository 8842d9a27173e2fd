#pragma once
// Reads a mesh file of any format the import library knows into a MeshSet:
// triangles only, every mesh placed by the transforms of the nodes that use
// it, turned so that the input's up is the renderer's +z, every face with the
// colour it is drawn with.
#include <cstddef>
#include <iosfwd>
#include <string>

#include "tools/convert/mesh_set.h"

struct aiScene;

enum class UpAxis { automatic, y, z };

struct ReadOptions {
    UpAxis up = UpAxis::automatic;  // automatic: +z for 3DS files, +y for all else
    bool colourPerMesh = false;     // one colour per placed mesh instead of the materials'
    bool keepCreases = false;       // vertices stay apart where the input's normals differ
};

// What the reader left out, and why.
struct ReadCounts {
    std::size_t nonFinite = 0;     // faces with a corner that is not a finite number
    std::size_t badIndex = 0;      // faces with a corner that names no vertex of its mesh
    std::size_t notTriangles = 0;  // points and lines
};

// Converts an imported scene; upIsY turns +y onto +z (and +z onto +x, so the
// input's front faces the start-up viewer), otherwise coordinates are kept.
// Vertices are welded where their output positions are equal, unless
// keepCreases, which keeps the scene's own vertices.
void readScene(const aiScene& scene, const ReadOptions& options, bool upIsY, MeshSet& out, ReadCounts& counts);

// Imports path and reads it with readScene. On failure returns false with the
// import library's reason in error. progress, when not null, gets a line at
// every tenth of the import.
bool importMesh(const std::string& path, const ReadOptions& options, MeshSet& out, ReadCounts& counts,
                std::string& error, std::ostream* progress);
