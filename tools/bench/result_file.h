#pragma once
// The result file of a run: one JSON document holding where the figures come
// from and every figure, written and read back with nlohmann-json, and the
// same figures as CSV, one row per mesh, mode and thread count.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// Raised whenever the document's shape changes; a reader takes its own
// schema and older ones.
constexpr int resultSchema = 3;

// Far above any real result; a file beyond them is refused before it is parsed.
constexpr std::size_t resultByteLimit = 64u << 20;
constexpr int resultDepthLimit = 64;
constexpr int resultFieldLimit = 512;  // of one object
// What all the results of one comparison may hold together: their bytes, and
// their values (each number, text, list and object counts as one), which
// bound the memory that reading them takes to a few hundred MB.
constexpr std::size_t resultBudgetBytes = 256u << 20;
constexpr std::size_t resultBudgetValues = 2000000;
struct ReadBudget {
    std::size_t bytes = resultBudgetBytes;
    std::size_t values = resultBudgetValues;
};

// The result in path, standard input for "-"; nothing, with the reason in
// error, when the file cannot be read, is larger than resultByteLimit, nests
// deeper than resultDepthLimit, has an object of more than resultFieldLimit
// fields, is not JSON, is no result of kestrix-bench,
// is of a newer schema, or is beyond what is left of budget (a fresh one
// without it); a failed allocation while it is built is a message too.
std::optional<nlohmann::ordered_json> readResult(const std::string& path, std::string& error);
std::optional<nlohmann::ordered_json> readResult(const std::string& path, std::string& error, ReadBudget& budget);
// The same for a result's text, named name in the messages.
std::optional<nlohmann::ordered_json> readResultText(const std::string& text, const std::string& name,
                                                     std::string& error);
std::optional<nlohmann::ordered_json> readResultText(const std::string& text, const std::string& name,
                                                     std::string& error, ReadBudget& budget);
// Every result of paths within one budget, in order; nothing, with the first
// file's reason in error, when one cannot be taken.
std::optional<std::vector<nlohmann::ordered_json>> readResults(const std::vector<std::string>& paths,
                                                               std::string& error);

// object[key], or null where object is no object or has no such key: a
// reader of an older or foreign result takes a missing field as unknown.
nlohmann::ordered_json fieldOf(const nlohmann::ordered_json& object, const std::string& key);

// A header row of the keys, then a row per mesh, mode and thread count, and
// after a mesh's rows one per mode and count of copies of its rate; a mesh
// that was not loaded gets one row with its failure. Empty cells for null.
std::string resultCsv(const nlohmann::ordered_json& result);
