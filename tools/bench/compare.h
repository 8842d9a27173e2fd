#pragma once
// Two results side by side: per mesh, mode and thread count in both, the two
// triangle rates and their ratio, and every field of the machine, the build
// and the options in which they differ.
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

// The comparison as a document the report script draws: a and b (file, date,
// machine, build, options), differences, meshes with their rows, onlyInA,
// onlyInB. Meshes pair up by path, or else by file name where it is unique.
// A mesh whose files differ keeps its figures but gets no ratio.
nlohmann::ordered_json compareResults(const nlohmann::ordered_json& a, const std::string& fileA, const nlohmann::ordered_json& b,
                              const std::string& fileB);

// The comparison as text, ratios as B ÷ A such as 1.37×.
void printComparison(const nlohmann::ordered_json& comparison, std::ostream& out);
