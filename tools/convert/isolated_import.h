#pragma once
// Runs the import library in a child process under limits of address space
// and time, so that a file that crashes it, loops in it or makes it ask for
// unbounded memory ends the import with a message instead of taking the tool
// down. The child passes back the triangles it read, as bytes on a pipe.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "tools/convert/mesh_set.h"
#include "tools/convert/scene_reader.h"

struct ImportLimits {
    std::uint64_t memoryBytes = std::uint64_t(2) << 30;  // the child's address space
    double seconds = 10;                                 // from its start to its result
};

// Whether this build holds the child to limits.memoryBytes. A build with
// AddressSanitizer cannot: its shadow memory alone takes terabytes of
// address space. The time limit holds in every build.
extern const bool importMemoryIsLimited;

// Imports path with importMesh in a child process. Returns true with the
// triangles in out. Returns false with a whole sentence in error when the
// file cannot be read, when the child dies by a signal ("the importer
// crashed on FILE (signal 11)"), needs more memory than the limit or takes
// longer. progress, when not null, gets the child's progress lines.
bool importIsolated(const std::string& path, const ReadOptions& options, const ImportLimits& limits, MeshSet& out,
                    ReadCounts& counts, std::string& error, std::ostream* progress);
