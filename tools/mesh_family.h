#pragma once
// The mesh family of kestrix-bench: the same rippled, tilted ring at any even
// triangle count from 24, so that the picture and the pixels filled stay about
// the same while the triangle count grows. The standard set's 1M mesh and the
// --scaling meshes are made by it, natively and in the page.
//
// Each mesh is a grid of quads around the ring (2 triangles per quad), cut
// into Tri-mesh sub-objects of at most 65536 vertices, the seam rows repeated
// in the next sub-object. Faces run counter-clockwise seen from outside, so
// the face normals point outward; the ring is coloured in bands of a few
// materials.
//
// Its bytes are the same on every machine: the sines and cosines are rounded
// correctly (render/rounded_trig.h), the rest is double arithmetic in a fixed
// order, and the coordinates are printed by this file's own exact rounding to
// six decimals, not by the C library's.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Quads around the ring and around the tube.
struct MeshGrid {
    int around = 0;
    int tube = 0;
};

// The grid giving exactly the triangle count: around x tube quads with about
// three times as many around the ring as around the tube (the first such
// tube count from 3 up where two are as near). Nothing, with the reason in
// error, for an odd count or one below 24, or one of no grid with a tube of 3
// or more.
std::optional<MeshGrid> meshGridFor(std::int64_t triangles, std::string& error);

// Takes the text as it is made, in pieces; false stops the making.
using MeshTextSink = std::function<bool(std::string_view piece)>;

// The .asc text of the family's mesh of the triangle count, handed to sink in
// pieces of about a megabyte. False, with the reason in error, when the count
// has no grid, the tube is too fine for one sub-object, or sink stopped.
bool makeFamilyMesh(std::int64_t triangles, const MeshTextSink& sink, std::string& error);

// A size as the family names it, a whole number with k (thousands) or m
// (millions) or neither, such as "1k", "10k", "1m" or "2500": the triangle
// count, from 2 to 1000m (a count the grid refuses is refused when the mesh is
// made); nothing for a text that is none, such as "1e3" or "1.5k".
std::optional<std::int64_t> familySizeTriangles(const std::string& size);

// The family's sizes that kestrix-bench makes, with the SHA-256 of each one's
// text, which every machine makes the same.
struct KnownFamilyMesh {
    const char* size;
    const char* sha256;
};
constexpr KnownFamilyMesh knownFamilyMeshes[] = {
    {"1k", "87d91c06d3d478f1ef854b61be6aa33cee1d3c5adab27a4a8854a45c76525dfd"},
    {"10k", "a07e39ea07098b5b2f93e12665d66a7af988e5a850fea2564d3e5e673ceb1677"},
    {"100k", "1a67cedd5287de951534aac91c3b5dc83b67d870be67ca250e806f22eb62ad2c"},
    {"1m", "3031d16e9deac63342365e1565869c055b232924c94af2d8fb98582061620ad9"},
};
// The digest of the size, or "" for one not known.
std::string knownFamilySha256(const std::string& size);
