#pragma once
// Reads a mesh file of any format the import library knows into a MeshSet:
// triangles only, every mesh placed by the transforms of the nodes that use
// it, turned so that the input's up is the renderer's +z, every face with the
// colour it is drawn with.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "tools/convert/mesh_set.h"

struct aiScene;

enum class UpAxis { automatic, y, z };

struct ReadOptions {
    UpAxis up = UpAxis::automatic;  // automatic: +z for 3DS files, +y for all else
    bool colourPerMesh = false;     // one colour per placed mesh instead of the materials'
    bool keepCreases = false;       // vertices stay apart where the input's normals differ
    // The largest mesh file the conversion may write. A scene whose nodes
    // place more triangles than a file of this size holds is refused before
    // they are read.
    std::uint64_t sizeLimit = std::uint64_t(1) << 30;
};

// What the reader left out, and why.
struct ReadCounts {
    std::size_t nonFinite = 0;     // faces with a corner that is not a finite number
    std::size_t notTriangles = 0;  // points and lines
    std::string sceneFault;        // what the library's validation found outside the meshes, if anything
};

// Converts an imported scene; upIsY turns +y onto +z (and +z onto +x, so the
// input's front faces the start-up viewer), otherwise coordinates are kept.
// Vertices are welded where their output positions are equal, unless
// keepCreases, which keeps the scene's own vertices. Faces with a corner that
// is not finite, points and lines are left out and counted. A scene that
// breaks its own structure (a node naming a mesh it lacks, a face naming a
// vertex its mesh lacks, a count without its array, a node among its own
// descendants) is refused: returns false with the reason in error, and out
// may hold the meshes read before. So is a scene whose nodes place more
// triangles than the loader counts or than a file of options.sizeLimit
// holds, before anything is read: nodes that name one another over and over
// can place a small file's mesh billions of times.
bool readScene(const aiScene& scene, const ReadOptions& options, bool upIsY, MeshSet& out, ReadCounts& counts,
               std::string& error);

// Imports path, checked by the import library's validation, and reads it with
// readScene. A scene the validation refuses is read all the same when its
// meshes are sound, with the finding in counts.sceneFault. On failure
// returns false with the reason in error. progress,
// when not null, gets a line at every tenth of the import. Runs the import
// library in this process: a file that crashes the library crashes the
// caller, which is why the tool calls it through importIsolated.
bool importMesh(const std::string& path, const ReadOptions& options, MeshSet& out, ReadCounts& counts,
                std::string& error, std::ostream* progress);

// The same for a file held in memory; formatHint is its extension without
// the dot ("obj", "ply", ...), which picks the one reader tried and the up
// axis. (importMesh tries every reader that recognises the file's content
// when the one of its extension does not.)
bool importMeshFromMemory(const void* data, std::size_t size, const char* formatHint, const ReadOptions& options,
                          MeshSet& out, ReadCounts& counts, std::string& error);
