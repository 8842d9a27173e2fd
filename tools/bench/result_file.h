#pragma once
// The result file of a run: one JSON document holding where the figures come
// from and every figure, written and read back with nlohmann-json, and the
// same figures as CSV, one row per mesh, mode and thread count.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// Raised whenever the document's shape changes; a reader takes its own
// schema and older ones.
constexpr int resultSchema = 2;

// Far above any real result; a file beyond them is refused before it is parsed.
constexpr std::size_t resultByteLimit = 64u << 20;
constexpr int resultDepthLimit = 64;

// The result in path, standard input for "-"; nothing, with the reason in
// error, when the file cannot be read, is larger than resultByteLimit, nests
// deeper than resultDepthLimit, is not JSON, is no result of kestrix-bench,
// or is of a newer schema.
std::optional<nlohmann::ordered_json> readResult(const std::string& path, std::string& error);
// The same for a result's text, named name in the messages.
std::optional<nlohmann::ordered_json> readResultText(const std::string& text, const std::string& name,
                                                     std::string& error);

// object[key], or null where object is no object or has no such key: a
// reader of an older or foreign result takes a missing field as unknown.
nlohmann::ordered_json fieldOf(const nlohmann::ordered_json& object, const std::string& key);

// A header row of the keys, then a row per mesh, mode and thread count, and
// after a mesh's rows one per mode and count of copies of its rate; a mesh
// that was not loaded gets one row with its failure. Empty cells for null.
std::string resultCsv(const nlohmann::ordered_json& result);
