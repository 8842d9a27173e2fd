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
// so the more other work the machine had. busyA and busyB are the two runs'
// otherCpuShare (below 0 where a run did not record it, taken as 0; at most
// 0.95). On one thread the drift grows with the busier run; on more threads
// it grows with it too, and by the ratio of the CPU time the two runs had
// left to them, (1 - the less busy) / (1 - the busier), as a run of every
// CPU takes what the other work leaves. Measured on a shared virtual machine
// of 15 CPUs, see the README.
constexpr double oneThreadDrift = 0.02;
constexpr double oneThreadBusyDrift = 0.10;
constexpr double manyThreadDrift = 0.05;
constexpr double manyThreadBusyDrift = 0.35;
constexpr double busiestShare = 0.95;
double driftAllowance(bool manyThreads, double busyA, double busyB);

// The comparison as text, ratios to the base such as 1.37×, with their interval and verdict.
void printComparison(const nlohmann::ordered_json& comparison, std::ostream& out);

// The comparison's tables in Markdown, one per mesh.
std::string comparisonMarkdown(const nlohmann::ordered_json& comparison);
