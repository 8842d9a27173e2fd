#include "tools/bench/result_file.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <iostream>
#include <vector>
#include <sstream>

namespace {
// The columns after mesh and sha256, each a key of a mesh or of one of its
// results; the last three those of a rate row, which follow the mesh's speed rows.
const char* const meshColumns[] = {"triangles", "vertices"};
const char* const resultColumns[] = {"mode",
                                     "threads",
                                     "failure",
                                     "frames",
                                     "seconds",
                                     "trianglesPerSecond",
                                     "speedup",
                                     "framesPerSecond",
                                     "microsecondsPerFrame",
                                     "visiblePerFrame",
                                     "litPixels",
                                     "clearShare",
                                     "transformShare",
                                     "sortShare",
                                     "rasterShare",
                                     "allocations",
                                     "pathRestarts",
                                     "copies",
                                     "oneCopyTrianglesPerSecond",
                                     "ratio"};
// Then the spread of the row's rate over its rounds, and where the run comes
// from, so that rows of many results can stand in one sheet: each a key and
// where the JSON keeps it, in the row or in the whole result.
struct NestedColumn {
    const char* key;
    const char* pointer;
};
const NestedColumn statisticsColumns[] = {
    {"trianglesPerSecondMedian", "/statistics/trianglesPerSecond/median"},
    {"trianglesPerSecondMean", "/statistics/trianglesPerSecond/mean"},
    {"trianglesPerSecondMinimum", "/statistics/trianglesPerSecond/minimum"},
    {"trianglesPerSecondMaximum", "/statistics/trianglesPerSecond/maximum"},
    {"trianglesPerSecondStandardDeviation", "/statistics/trianglesPerSecond/standardDeviation"},
    {"trianglesPerSecondCi95Lower", "/statistics/trianglesPerSecond/ci95/0"},
    {"trianglesPerSecondCi95Upper", "/statistics/trianglesPerSecond/ci95/1"},
};
const NestedColumn runColumns[] = {
    {"date", "/date"},
    {"label", "/label"},
    {"cpuModel", "/machine/cpuModel"},
    {"version", "/build/version"},
    {"compiler", "/build/compiler"},
    {"buildType", "/build/buildType"},
};

// The value at pointer, or null where the document has none there.
nlohmann::ordered_json nestedField(const nlohmann::ordered_json& document, const char* pointer)
{
    const nlohmann::ordered_json::json_pointer at(pointer);
    try {
        return document.contains(at) ? document.at(at) : nlohmann::ordered_json();
    } catch (const nlohmann::ordered_json::exception&) {
        return nlohmann::ordered_json();  // a step of the path that is no object or array in a foreign file
    }
}

std::string csvCell(const nlohmann::ordered_json& value)
{
    if (value.is_null())
        return "";
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Walks the text without building anything and stops at the first level
// beyond resultDepthLimit, so a deep file never reaches the parser that builds.
struct DepthCheck : nlohmann::json_sax<nlohmann::ordered_json> {
    int depth = 0;
    bool tooDeep = false;
    bool enter()
    {
        tooDeep = ++depth > resultDepthLimit;
        return !tooDeep;
    }
    bool leave()
    {
        --depth;
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// The fields a reader relies on; anything else may be missing or null.
std::string shapeFault(const nlohmann::ordered_json& result)
{
    if (!result.contains("meshes") || !result["meshes"].is_array())
        return "it has no list of meshes";
    for (const nlohmann::ordered_json& mesh : result["meshes"]) {
        if (!mesh.is_object() || !mesh.contains("path") || !mesh["path"].is_string())
            return "a mesh has no path";
        if (!mesh.contains("results"))
            continue;
        if (!mesh["results"].is_array())
            return "the results of " + mesh["path"].get<std::string>() + " are not a list";
        for (const nlohmann::ordered_json& r : mesh["results"]) {
            if (!r.is_object() || !fieldOf(r, "mode").is_number_integer() || !fieldOf(r, "threads").is_number_integer())
                return "a result of " + mesh["path"].get<std::string>() + " has no mode or thread count";
            if (!fieldOf(r, "trianglesPerSecond").is_number() && !fieldOf(r, "trianglesPerSecond").is_null())
                return "a result of " + mesh["path"].get<std::string>() + " has no trianglesPerSecond";
        }
    }
    return "";
}
}

nlohmann::ordered_json fieldOf(const nlohmann::ordered_json& object, const std::string& key)
{
    return object.is_object() && object.contains(key) ? object[key] : nlohmann::ordered_json();
}

std::optional<nlohmann::ordered_json> readResult(const std::string& path, std::string& error)
{
    std::ifstream file;
    if (path != "-")
        file.open(path, std::ios::binary);
    std::istream& in = path == "-" ? std::cin : file;
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    // Read to one byte past the limit at most, whatever the file claims to be.
    std::string text;
    std::vector<char> buffer(1 << 16);
    while (text.size() <= resultByteLimit && in.read(buffer.data(), std::streamsize(buffer.size())).gcount() > 0)
        text.append(buffer.data(), std::size_t(in.gcount()));
    if (in.bad()) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    return readResultText(text, path, error);
}

std::optional<nlohmann::ordered_json> readResultText(const std::string& text, const std::string& path,
                                                     std::string& error)
{
    if (text.size() > resultByteLimit) {
        error = path + " is not a result of kestrix-bench: it is larger than " + std::to_string(resultByteLimit >> 20) +
                " MB";
        return std::nullopt;
    }
    DepthCheck depth;
    const bool wellFormed = nlohmann::ordered_json::sax_parse(text, &depth);
    if (depth.tooDeep) {
        error = path + " is not a result of kestrix-bench: it nests deeper than " + std::to_string(resultDepthLimit) +
                " levels";
        return std::nullopt;
    }
    const nlohmann::ordered_json result = wellFormed
                                              ? nlohmann::ordered_json::parse(text, nullptr, false)
                                              : nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    if (result.is_discarded()) {
        error = path + " is not a result of kestrix-bench: it is not JSON";
        return std::nullopt;
    }
    const nlohmann::ordered_json schema = fieldOf(result, "schema");
    if (!schema.is_number_integer() || schema.get<long long>() < 1) {
        error = path + " is not a result of kestrix-bench: it has no schema number";
        return std::nullopt;
    }
    if (schema.get<long long>() > resultSchema) {
        error = path + " is a result of schema " + schema.dump() + ", newer than this kestrix-bench reads (" +
                std::to_string(resultSchema) + "): compare it with a newer kestrix-bench";
        return std::nullopt;
    }
    if (const std::string fault = shapeFault(result); !fault.empty()) {
        error = path + " is not a result of kestrix-bench: " + fault;
        return std::nullopt;
    }
    return result;
}

std::string resultCsv(const nlohmann::ordered_json& result)
{
    std::string csv = "mesh,sha256";
    for (const char* c : meshColumns)
        csv.append(",").append(c);
    for (const char* c : resultColumns)
        csv.append(",").append(c);
    for (const NestedColumn& c : statisticsColumns)
        csv.append(",").append(c.key);
    for (const NestedColumn& c : runColumns)
        csv.append(",").append(c.key);
    csv += "\n";
    std::string run;
    for (const NestedColumn& c : runColumns)
        run.append(",").append(csvCell(nestedField(result, c.pointer)));
    for (const nlohmann::ordered_json& mesh : result.at("meshes")) {
        std::string head = csvCell(fieldOf(mesh, "path"));
        head.append(",").append(csvCell(fieldOf(mesh, "sha256")));
        for (const char* c : meshColumns)
            head.append(",").append(csvCell(fieldOf(mesh, c)));
        const nlohmann::ordered_json results = fieldOf(mesh, "results");
        if (!results.is_array() || results.empty()) {
            csv += head;
            for (const char* c : resultColumns)
                csv.append(",").append(
                    csvCell(std::string(c) == "failure" ? fieldOf(mesh, "failure") : nlohmann::ordered_json()));
            csv.append(std::size(statisticsColumns), ',');
            csv += run + "\n";
            continue;
        }
        nlohmann::ordered_json rows = results;
        const nlohmann::ordered_json rates = fieldOf(mesh, "rates");
        for (const nlohmann::ordered_json& r : rates.is_array() ? rates : nlohmann::ordered_json::array())
            rows.push_back(r);
        for (const nlohmann::ordered_json& r : rows) {
            csv += head;
            for (const char* c : resultColumns)
                csv.append(",").append(csvCell(fieldOf(r, c)));
            for (const NestedColumn& c : statisticsColumns)
                csv.append(",").append(csvCell(nestedField(r, c.pointer)));
            csv += run + "\n";
        }
    }
    return csv;
}
