#pragma once
// The standard set as kestrix-bench runs it (the set itself, its reference
// rates and its score are tools/bench/standard_set.h): its options, its
// meshes found and made, and the score from the rows of the result.
//
// KESTRIX_STANDARD_SET_TRIAL=DIR runs a trial of the set for the tool's own
// tests: the installed meshes are read from DIR, the generated ones are made
// at 1k triangles into DIR, and each mode draws 2 frames in 2 rounds. Its
// score is marked as a trial's and compares with nothing.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tools/bench/bench_options.h"

// The set's modes, length, threads and rounds into o, without the split of
// the frame's time or the empty frame, which the score does not take; the
// trial's folder and length where KESTRIX_STANDARD_SET_TRIAL asks for one.
void applyStandardSet(Options& o);

// The installed meshes of the set, in its order, as the tools find their data.
std::vector<std::string> installedStandardMeshes(const Options& o);

// Every mesh of the set in its order, the generated ones made in the cache
// where they are not there yet; ends the tool with status 1 when a mesh
// cannot be made, or one is not the set's, byte for byte (but in a trial).
std::vector<std::string> standardSetMeshes(const Options& o);

// The result's score from its meshes (the set's, in its order), printed on
// standard output with how to quote it: scoreScale for the reference
// machine, null for a mode that stopped, and for the whole run then; its
// interval over the passes; and, from the run's machine fields and
// conditions, whether it compares with other scores, or why not.
nlohmann::ordered_json printStandardScore(const nlohmann::ordered_json& meshes, const Options& o,
                                          const nlohmann::ordered_json& machine,
                                          const nlohmann::ordered_json& conditions);
