#pragma once
// One mesh of a run: loaded with the program's loader and normals, then every
// chosen mode drawn at every thread count, in rounds, with the table printed
// and each mode's last frame written as a picture.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/bench/bench_options.h"
#include "tools/bench/bench_run.h"

class RenderThreads;
struct Object;

struct MeshFigures {
    std::string path;
    std::int32_t triangles = 0;
    std::int32_t vertices = 0;
    // Per mode and thread count, modes outside: the round of median speed
    // (with the allocations of every round and the first failure), every
    // round, and the speed-up over one thread (below 0 without one).
    std::vector<ModeFigures> results;
    std::vector<std::vector<ModeFigures>> rounds;
    std::vector<double> speedups;
};

// The mesh loaded and its normals computed, with the loader's lines sent
// nowhere when quiet; nothing, with the loader's message in failure, when it
// cannot be loaded.
std::unique_ptr<Object> loadMesh(const std::string& path, bool quiet, std::string& failure);

// The file name without its .asc, as the pictures and the progress name the mesh.
std::string meshName(const std::string& path);

// The digest of the frame in FrameBuffer in the palette the window shows for the mode.
std::string shownFrameSha256(const Object& object, int mode);

// Every chosen mode of one loaded mesh at every thread count, in rounds over
// the modes so that a slow moment of the machine spreads over all of them, and
// the counts of one mode one after the other, so that their ratio is measured
// in the same moment. With one round the table is printed as it goes; with
// more, the table and the spread of the rounds at the end, and a warning
// where they spread too far. Each mode's last frame goes into every folder
// of pictureDirs as pictureStem-modeN.png.
MeshFigures benchMesh(Object& object, const std::string& path, const std::string& pictureStem, const Options& o,
                      const std::vector<std::unique_ptr<RenderThreads>>& pools,
                      const std::vector<std::string>& pictureDirs);
