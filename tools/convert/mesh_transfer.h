#pragma once
// A MeshSet and its ReadCounts as bytes, so that the process that imports a
// file can hand its triangles to the one that writes them. The bytes are
// those of this machine and build; they are not a file format.
#include <string>
#include <string_view>

#include "tools/convert/mesh_set.h"
#include "tools/convert/scene_reader.h"

// Appends the set and the counts to bytes.
void encodeMeshSet(const MeshSet& set, const ReadCounts& counts, std::string& bytes);

// Reads what encodeMeshSet wrote. Returns false, leaving set and counts in
// any state, for bytes that are cut short, carry more than they should, or
// describe a set that breaks its own rules: a corner naming no vertex of its
// part, a face colour naming no colour, a coordinate that is not finite.
// Nothing is allocated beyond what the bytes hold.
bool decodeMeshSet(std::string_view bytes, MeshSet& set, ReadCounts& counts);
