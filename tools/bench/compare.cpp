#include "tools/bench/compare.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tools/bench/result_file.h"

namespace {
using json = nlohmann::ordered_json;

// The parts of a result that say where its figures come from.
json origin(const json& result, const std::string& file)
{
    return {{"file", file},
            {"date", fieldOf(result, "date")},
            {"commandLine", fieldOf(result, "commandLine")},
            {"machine", fieldOf(result, "machine")},
            {"build", fieldOf(result, "build")},
            {"options", fieldOf(result, "options")}};
}

void addDifferences(const json& a, const json& b, const std::string& group, json& differences)
{
    const json fieldsA = fieldOf(a, group), fieldsB = fieldOf(b, group);
    std::vector<std::string> keys;
    for (const json* fields : {&fieldsA, &fieldsB}) {
        if (!fields->is_object())
            continue;
        for (const auto& [key, value] : fields->items()) {
            if (std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(key);
        }
    }
    for (const std::string& key : keys) {
        if (fieldOf(fieldsA, key) != fieldOf(fieldsB, key))
            differences.push_back({{"field", group + "." + key}, {"a", fieldOf(fieldsA, key)}, {"b", fieldOf(fieldsB, key)}});
    }
}

std::string fileName(const json& mesh)
{
    return std::filesystem::path(mesh.at("path").get<std::string>()).filename().string();
}

// The mesh of others that pairs with mesh: the same path, else the only one of the same file name.
const json* partner(const json& mesh, const json& others)
{
    for (const json& other : others) {
        if (other.at("path") == mesh.at("path"))
            return &other;
    }
    const json* found = nullptr;
    for (const json& other : others) {
        if (fileName(other) == fileName(mesh)) {
            if (found)
                return nullptr;
            found = &other;
        }
    }
    return found;
}

bool paired(const json& mesh, const json& others, const json& othersOwn)
{
    const json* p = partner(mesh, others);
    return p && partner(*p, othersOwn) == &mesh;
}

std::string text(const json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string formatted(const char* format, double value)
{
    char cell[64];
    std::snprintf(cell, sizeof cell, format, value);
    return cell;
}

// Right-aligned in width characters, counted as the terminal shows them: ÷ and × are one each.
std::string padded(const std::string& cell, std::size_t width)
{
    std::size_t shown = 0;
    for (unsigned char c : cell)
        shown += (c & 0xC0) != 0x80;
    return std::string(shown < width ? width - shown : 0, ' ') + cell;
}

std::string rateCell(const json& rate, const json& failure)
{
    if (failure.is_string())
        return "stopped";
    return rate.is_number() ? formatted("%.0f", rate.get<double>()) : "-";
}
}

json compareResults(const json& a, const std::string& fileA, const json& b, const std::string& fileB)
{
    json comparison = {{"comparison", 1}, {"a", origin(a, fileA)}, {"b", origin(b, fileB)}};
    json differences = json::array();
    for (const char* group : {"machine", "build", "options"})
        addDifferences(a, b, group, differences);
    comparison["differences"] = differences;

    const json& meshesA = a.at("meshes");
    const json& meshesB = b.at("meshes");
    json meshes = json::array(), onlyInA = json::array(), onlyInB = json::array();
    for (const json& meshA : meshesA) {
        if (!paired(meshA, meshesB, meshesA)) {
            onlyInA.push_back(meshA.at("path"));
            continue;
        }
        const json& meshB = *partner(meshA, meshesB);
        const bool sameFile = fieldOf(meshA, "sha256").is_string() && fieldOf(meshA, "sha256") == fieldOf(meshB, "sha256");
        json rows = json::array();
        for (const json& ra : fieldOf(meshA, "results").is_array() ? meshA["results"] : json::array()) {
            for (const json& rb : fieldOf(meshB, "results").is_array() ? meshB["results"] : json::array()) {
                if (ra.at("mode") != rb.at("mode") || ra.at("threads") != rb.at("threads"))
                    continue;
                json row = {{"mode", ra["mode"]}, {"threads", ra["threads"]},
                            {"a", fieldOf(ra, "trianglesPerSecond")}, {"b", fieldOf(rb, "trianglesPerSecond")},
                            {"failureA", fieldOf(ra, "failure")}, {"failureB", fieldOf(rb, "failure")}, {"ratio", nullptr}};
                const bool measured = row["a"].is_number() && row["b"].is_number() && row["failureA"].is_null() &&
                                      row["failureB"].is_null() && row["a"].get<double>() > 0;
                if (sameFile && measured)
                    row["ratio"] = row["b"].get<double>() / row["a"].get<double>();
                rows.push_back(row);
            }
        }
        meshes.push_back({{"name", fieldOf(meshA, "name").is_string() ? meshA["name"] : json(fileName(meshA))},
                          {"nameB", fieldOf(meshB, "name").is_string() ? meshB["name"] : json(fileName(meshB))},
                          {"pathA", meshA["path"]}, {"pathB", meshB["path"]},
                          {"triangles", fieldOf(meshA, "triangles")}, {"sha256A", fieldOf(meshA, "sha256")},
                          {"sha256B", fieldOf(meshB, "sha256")}, {"sameFile", sameFile}, {"rows", rows}});
    }
    for (const json& meshB : meshesB) {
        if (!paired(meshB, meshesA, meshesB))
            onlyInB.push_back(meshB.at("path"));
    }
    comparison["meshes"] = meshes;
    comparison["onlyInA"] = onlyInA;
    comparison["onlyInB"] = onlyInB;
    comparison["scaling"] = {{"a", fieldOf(a, "scaling")}, {"b", fieldOf(b, "scaling")}};
    return comparison;
}

void printComparison(const json& comparison, std::ostream& out)
{
    for (const char* side : {"a", "b"}) {
        const json& o = comparison.at(side);
        out << (side[0] == 'a' ? "A: " : "B: ") << text(o.at("file"));
        if (o.at("date").is_string())
            out << ", " << text(o["date"]);
        const json machine = fieldOf(o, "machine");
        if (fieldOf(machine, "cpuModel").is_string())
            out << ", " << text(machine["cpuModel"]);
        out << "\n";
    }
    const json& differences = comparison.at("differences");
    if (differences.empty())
        out << "A and B come from the same machine, build and options\n";
    for (const json& d : differences)
        out << "differs: " << text(d.at("field")) << ": " << d.at("a").dump() << " in A, " << d.at("b").dump()
            << " in B\n";

    for (const json& mesh : comparison.at("meshes")) {
        out << "\nmesh " << text(mesh.at("pathA"));
        if (mesh.at("pathB") != mesh.at("pathA"))
            out << " and " << text(mesh["pathB"]);
        if (mesh.at("triangles").is_number())
            out << " (" << text(mesh["triangles"]) << " triangles)";
        out << "\n";
        if (!mesh.at("sameFile").get<bool>()) {
            out << "the mesh files differ (sha256 " << text(mesh.at("sha256A")) << " in A, "
                << text(mesh.at("sha256B")) << " in B): the ratios of this mesh are meaningless and left out\n";
        }
        out << padded("mode", 4) << padded("threads", 8) << padded("A tris/s", 16) << padded("B tris/s", 16)
            << padded("B ÷ A", 8) << "\n";
        for (const json& row : mesh.at("rows")) {
            const std::string ratio = row.at("ratio").is_number() ? formatted("%.2f×", row["ratio"].get<double>()) : "-";
            out << padded(text(row.at("mode")), 4) << padded(text(row.at("threads")), 8)
                << padded(rateCell(row.at("a"), row.at("failureA")), 16)
                << padded(rateCell(row.at("b"), row.at("failureB")), 16) << padded(ratio, 8) << "\n";
            for (const char* side : {"failureA", "failureB"}) {
                if (row.at(side).is_string())
                    out << "     stopped in " << side[7] << ": " << text(row[side]) << "\n";
            }
        }
    }
    for (const char* side : {"onlyInA", "onlyInB"}) {
        for (const json& path : comparison.at(side))
            out << "\nmesh " << text(path) << ": only in " << side[6] << "\n";
    }
}
