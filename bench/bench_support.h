#pragma once
// What the benchmarks share: the frame they draw into, loading without the
// progress lines, timing, and where the measuring meshes are.
#include <functional>
#include <string>

struct Object;

// Points FrameBuffer at a frame of its own and fills the tables the rasterizers read.
void prepareFrame();

// Seconds per run of work, the best of five batches of at least a quarter of a second.
double secondsPerRun(const std::function<void()>& work);

// Loads a mesh and its normals with the loader's lines kept off the figures.
// False, with a line saying why, when the mesh is missing, fails or is empty.
bool loadQuietly(Object& object, const std::string& path);

// A measuring mesh by file name: the meshes kept beside the source tree in
// ../shared/meshes, and the million-triangle blob-1m.asc, which is too large to
// keep and is made into /tmp (see the README).
std::string measuringMesh(const std::string& name);
