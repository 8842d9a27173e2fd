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

// The result in path; nothing, with the reason in error, when the file cannot
// be read, is not JSON, is no result of kestrix-bench, or is of a newer schema.
std::optional<nlohmann::ordered_json> readResult(const std::string& path, std::string& error);

// object[key], or null where object is no object or has no such key: a
// reader of an older or foreign result takes a missing field as unknown.
nlohmann::ordered_json fieldOf(const nlohmann::ordered_json& object, const std::string& key);

// A header row of the keys, then a row per mesh, mode and thread count; a
// mesh that was not loaded gets one row with its failure. Empty cells for null.
std::string resultCsv(const nlohmann::ordered_json& result);

// Writes under a temporary name beside path and renames it, so that a failed
// write leaves no partial file and an older file of that name as it was.
bool writeTextFile(const std::string& path, const std::string& text);
