#pragma once
// The scaling run: a family of one mesh at several sizes (tools/mesh_family.h),
// and the time per frame against triangles.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tools/bench/bench_options.h"
#include "tools/bench/mesh_bench.h"

// The family's mesh of a size such as "1k" written to path (tools/output_file.h),
// for --make-mesh; false, with the reason in error, when it cannot be.
bool writeFamilyMesh(const std::string& path, const std::string& size, std::string& error);

// The family's files in the cache folder, made where they are not there yet
// or are not the family's (a size of a known digest whose file has another);
// ends the tool with status 1 when a mesh cannot be made, or is made with
// another digest than the known one.
std::vector<std::string> familyMeshes(const Options& o);

// Time per frame against triangles, per mode: the cost grows linearly when the
// time above the empty frame grows ten times for ten times the triangles. The
// step column is the time added per triangle added since the size before, which
// leaves out what every size costs alike (the pixels filled, the clear).
// Returns the result's scaling field.
nlohmann::ordered_json printScaling(const std::vector<MeshFigures>& meshes, const Options& o, double emptyMicroseconds);
