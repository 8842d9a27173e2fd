#pragma once
// Brings the face colours of a MeshSet down to as many as one mesh file may
// name: the loader gives every distinct colour name a palette entry of its
// own, and 252 are free for the file's names.
#include <string>

#include "tools/convert/mesh_set.h"

constexpr int maxFileColours = 252;

// Quantizes the colours to at most maxColours (2 to 256), weighting each by
// the number of faces that use it, and points every face at its nearest
// remaining colour. Leaves the set alone when it has maxColours or fewer.
// Returns false with a reason in error when the quantizer fails.
bool reduceColours(MeshSet& set, int maxColours, std::string& error);
