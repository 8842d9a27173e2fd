#pragma once
// Results side by side, the first as the base: per mesh, mode and thread
// count, each result's triangle rate and, for every other result, its ratio
// to the base with a 95 % interval and a verdict; every field of the machine,
// the build, the options and the label in which any two differ.
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

// The comparison as a document the report script draws: results (name A,
// B, ..., file, label, date, machine, build, options), differences (field
// and the value in each result), meshes with their rows, and scaling. Meshes
// pair up by path, or else by file name where it is unique; a row or mesh
// that a result lacks is there, marked missing. Each ratio is the
// Hodges-Lehmann estimate with its rank interval (tools/bench/statistics.h);
// a mesh whose files differ keeps its figures but gets no ratio, and a row
// whose frames differ keeps its ratio marked as not like-for-like.
nlohmann::ordered_json compareResults(const std::vector<nlohmann::ordered_json>& results,
                                      const std::vector<std::string>& files);

// The drift between two runs of one build on one machine that a verdict
// allows beyond a row's interval, as a share: runs in separate processes
// differ by more than the rounds inside one process spread, and the more
// so the more other work the machine had. busyShare is the larger
// otherCpuShare of the two runs (below 0 where neither recorded it).
// Measured on a shared virtual machine of 15 CPUs, see the README.
constexpr double oneThreadDrift = 0.02;
constexpr double oneThreadBusyDrift = 0.06;
constexpr double manyThreadDrift = 0.05;
constexpr double manyThreadBusyDrift = 0.35;
double driftAllowance(bool manyThreads, double busyShare);

// The comparison as text, ratios to the base such as 1.37×, with their interval and verdict.
void printComparison(const nlohmann::ordered_json& comparison, std::ostream& out);

// The comparison's tables in Markdown, one per mesh.
std::string comparisonMarkdown(const nlohmann::ordered_json& comparison);
