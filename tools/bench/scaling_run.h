#pragma once
// The scaling run: a family of one mesh at several sizes, made by the
// project's mesh generator, and the time per frame against triangles.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tools/bench/bench_options.h"
#include "tools/bench/mesh_bench.h"

// The family's files in the cache folder, made by the generator where they
// are not there yet; ends the tool with status 1 when the generator fails.
std::vector<std::string> familyMeshes(const Options& o);

// Time per frame against triangles, per mode: the cost grows linearly when the
// time above the empty frame grows ten times for ten times the triangles. The
// step column is the time added per triangle added since the size before, which
// leaves out what every size costs alike (the pixels filled, the clear).
// Returns the result's scaling field.
nlohmann::ordered_json printScaling(const std::vector<MeshFigures>& meshes, const Options& o, double emptyMicroseconds);
