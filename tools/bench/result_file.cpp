/*
 * Reads a benchmark result back from JSON into a checked document, and writes such a document out
 * as CSV. Text goes from readResult to readResultText, which charges it to the ReadBudget, has the
 * JSON parser drive BoundedBuilder, and then checks the schema number and the shape. The budget is
 * passed by reference, so the files of one comparison draw on the same bytes and values. A block
 * of spare memory, shared by all reads, is given up when an allocation fails, so that the failure
 * can still be reported. resultCsv takes its header and its cells from the same column tables,
 * which keeps the two in step.
 */
#include "tools/bench/result_file.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <sstream>
#include <vector>

namespace {
// The columns after mesh and sha256, each a key of a mesh or of one of its
// results; the last three those of a rate row, which follow the mesh's speed rows.
const char* const meshColumns[] = {"triangles", "vertices"};
// Looked up by key in speed rows and rate rows alike; a key the row lacks leaves its cell empty.
// Adding a key here adds both its heading and its cells.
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
    // A JSON pointer; a number in it picks a list's element, so
    // /statistics/trianglesPerSecond/ci95/0 is the lower end of the interval.
    const char* pointer;
};
// These pointers start at a row, those of runColumns at the whole result.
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
    {"sourceCommit", "/build/sourceCommit"},
    {"cpusAvailable", "/machine/cpusAvailable"},
    {"emulation", "/machine/emulation"},
    {"otherCpuShare", "/conditions/otherCpuShare"},
};

// The value at pointer, or null where the document has none there.
nlohmann::ordered_json nestedField(const nlohmann::ordered_json& document, const char* pointer)
{
    const nlohmann::ordered_json::json_pointer at(pointer);
    try {
        // The test comes first because at() throws on a missing key, and a result without
        // statistics is an ordinary case.
        return document.contains(at) ? document.at(at) : nlohmann::ordered_json();
    } catch (const nlohmann::ordered_json::exception&) {
        return nlohmann::ordered_json();  // a step of the path that is no object or array in a foreign file
    }
}

std::string csvCell(const nlohmann::ordered_json& value)
{
    // Null and the empty string both give an empty cell, so the CSV does not tell them apart.
    if (value.is_null())
        return "";
    // A string is taken as it is, since dump() would add JSON's own quotes and escapes; a number,
    // truth value or list is written as JSON writes it.
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    // A quote inside a quoted cell is doubled: the text a"b,c becomes "a""b,c". The comma and line
    // breaks need no more than the outer quotes.
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Builds the document as nlohmann-json's own parser does, but stops at the
// first level beyond resultDepthLimit and at the first value beyond what is
// left of the budget, so that neither a deep file nor one of countless small
// values reaches the point where building it exhausts the memory.
class BoundedBuilder : public nlohmann::json_sax<nlohmann::ordered_json> {
public:
    // Why the builder broke off the parse. It stays none when the text itself is malformed, which
    // lets readResultText choose the right message.
    enum class Stop { none, tooDeep, tooMany, tooWide };
    // Keeps references to both, so the document and the budget must outlive the parse. The count
    // goes down in the caller's budget and is not restored between files.
    BoundedBuilder(nlohmann::ordered_json& root, std::size_t& valuesLeft) : root(root), valuesLeft(valuesLeft) {}
    Stop stop = Stop::none;

    // Each event returns whether parsing may go on; a false makes sax_parse stop at once and
    // return false itself.
    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return enter(nlohmann::ordered_json::value_t::object); }
    bool key(string_t& name) override
    {
        // Kept until the value arrives in the next event. A nested object may overwrite it freely,
        // because that object's own place in its parent was made before its first key came.
        pendingKey = std::move(name);
        return true;
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(nlohmann::ordered_json::value_t::array); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    nlohmann::ordered_json& root;
    std::size_t& valuesLeft;
    // The path from the root to the innermost open list or object. The pointers stay valid because
    // only the innermost one grows: adding to it may move its finished children, but not the
    // containers around it.
    std::vector<nlohmann::ordered_json*> open;
    std::string pendingKey;

    // The new value in its place: the root, the open array's end or the open object's key.
    nlohmann::ordered_json* place(nlohmann::ordered_json&& value)
    {
        // Lists and objects are charged as well as plain values: {"a":[1,2]} takes four from the
        // budget, for the object, the list and the two numbers.
        if (valuesLeft == 0) {
            stop = Stop::tooMany;
            return nullptr;
        }
        --valuesLeft;
        if (open.empty()) {
            root = std::move(value);
            return &root;
        }
        nlohmann::ordered_json& parent = *open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // The fields of an object are looked up one by one as they come.
        if (parent.size() >= std::size_t(resultFieldLimit)) {
            stop = Stop::tooWide;
            return nullptr;
        }
        // A repeated key finds the slot it had before, so the last value wins, though both were
        // charged to the budget.
        nlohmann::ordered_json& slot = parent[pendingKey];
        slot = std::move(value);
        return &slot;
    }
    bool add(nlohmann::ordered_json&& value) { return place(std::move(value)) != nullptr; }
    bool enter(nlohmann::ordered_json::value_t type)
    {
        // open holds the levels already entered: with a limit of 64, the 64th nested container is
        // still taken and the 65th refused.
        if (open.size() >= std::size_t(resultDepthLimit)) {
            stop = Stop::tooDeep;
            return false;
        }
        // The empty container is put in its place first and filled there through the pointer, so
        // finished subtrees are not copied upwards.
        nlohmann::ordered_json* made = place(nlohmann::ordered_json(type));
        if (!made)
            return false;
        open.push_back(made);
        return true;
    }
    bool leave()
    {
        // The parser sends an end only for a container it has started, so open is not empty here.
        open.pop_back();
        return true;
    }
};

// Kept free until an allocation fails while a document is built: then given
// back, so that the half-built document can be taken apart (which allocates
// too) and the message written.
std::unique_ptr<char[]> reserve;
constexpr std::size_t reserveBytes = 16u << 20;

// The fields a reader relies on; anything else may be missing or null.
std::string shapeFault(const nlohmann::ordered_json& result)
{
    // The caller has already found a schema number, so result is an object. The key is tested
    // before the brackets because reading a missing key of a const document that way is undefined.
    if (!result.contains("meshes") || !result["meshes"].is_array())
        return "it has no list of meshes";
    for (const nlohmann::ordered_json& mesh : result["meshes"]) {
        if (!mesh.is_object() || !mesh.contains("path") || !mesh["path"].is_string())
            return "a mesh has no path";
        // Checked before the results, because a mesh without results leaves the loop early below.
        if (mesh.contains("rates")) {
            if (!mesh["rates"].is_array())
                return "the rates of " + mesh["path"].get<std::string>() + " are not a list";
            for (const nlohmann::ordered_json& r : mesh["rates"]) {
                if (!r.is_object() || !fieldOf(r, "mode").is_number_integer() ||
                    !fieldOf(r, "copies").is_number_integer())
                    return "a rate of " + mesh["path"].get<std::string>() + " has no mode or count of copies";
                // fieldOf gives null for a missing field too, so a row without a rate passes,
                // while one with text in its place does not.
                if (!fieldOf(r, "trianglesPerSecond").is_number() && !fieldOf(r, "trianglesPerSecond").is_null())
                    return "a rate of " + mesh["path"].get<std::string>() + " has no trianglesPerSecond";
            }
        }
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
    // The field is returned as a copy, so it may outlive object; for a long list that copy has its
    // cost.
    return object.is_object() && object.contains(key) ? object[key] : nlohmann::ordered_json();
}

std::optional<nlohmann::ordered_json> readResult(const std::string& path, std::string& error)
{
    ReadBudget budget;
    return readResult(path, error, budget);
}

std::optional<nlohmann::ordered_json> readResult(const std::string& path, std::string& error, ReadBudget& budget)
{
    std::ifstream file;
    // For standard input the file is left unopened, and the test below then looks at std::cin
    // instead.
    if (path != "-")
        file.open(path, std::ios::binary);
    std::istream& in = path == "-" ? std::cin : file;
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    // Read to one byte past the limit at most, whatever the file claims to be.
    const std::size_t limit = std::min(resultByteLimit, budget.bytes);
    std::string text;
    std::vector<char> buffer(1 << 16);
    // The last read usually falls short and marks the stream failed, yet its bytes count, hence
    // gcount: a file of 70000 bytes comes as 65536 and then 4464. The next read gives 0 and ends
    // the loop.
    while (text.size() <= limit && in.read(buffer.data(), std::streamsize(buffer.size())).gcount() > 0)
        text.append(buffer.data(), std::size_t(in.gcount()));
    // Only bad() means a real read error here; the end of the file sets the fail and end flags in
    // the normal course.
    if (in.bad()) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    return readResultText(text, path, error, budget);
}

std::optional<nlohmann::ordered_json> readResultText(const std::string& text, const std::string& path,
                                                     std::string& error)
{
    ReadBudget budget;
    return readResultText(text, path, error, budget);
}

std::optional<nlohmann::ordered_json> readResultText(const std::string& text, const std::string& path,
                                                     std::string& error, ReadBudget& budget)
{
    // The limit of one file is tested before the shared budget, so that a file too large by itself
    // is not blamed on the comparison.
    if (text.size() > resultByteLimit) {
        error = path + " is not a result of kestrix-bench: it is larger than " + std::to_string(resultByteLimit >> 20) +
                " MB";
        return std::nullopt;
    }
    if (text.size() > budget.bytes) {
        error = "the results to compare are larger than " + std::to_string(resultBudgetBytes >> 20) +
                " MB in all: " + path + " is beyond that";
        return std::nullopt;
    }
    // Charged before parsing, so the bytes stay spent even if the document is refused further
    // down.
    budget.bytes -= text.size();
    // Made at the first read and kept for later ones. If it cannot be had the pointer stays null
    // and the read goes on without it; the next read tries again.
    if (!reserve)
        reserve.reset(new (std::nothrow) char[reserveBytes]);
    // Held by pointer so that the handler below can free the half-built document before it writes
    // its message.
    auto result = std::make_unique<nlohmann::ordered_json>();
    BoundedBuilder builder(*result, budget.values);
    bool wellFormed = false;
    try {
        wellFormed = nlohmann::ordered_json::sax_parse(text, &builder);
    } catch (const std::bad_alloc&) {
        // The order matters: the reserve goes first, since taking the document apart and building
        // the message both need memory. The builder still points into the document and must not be
        // used after this.
        reserve.reset();
        result.reset();
        error = "not enough memory to read " + path;
        return std::nullopt;
    }
    // The builder's stops are tested before wellFormed, which is false for them too; otherwise an
    // over-deep file would be reported as not JSON.
    if (builder.stop == BoundedBuilder::Stop::tooDeep) {
        error = path + " is not a result of kestrix-bench: it nests deeper than " + std::to_string(resultDepthLimit) +
                " levels";
        return std::nullopt;
    }
    if (builder.stop == BoundedBuilder::Stop::tooWide) {
        error = path + " is not a result of kestrix-bench: an object has more than " +
                std::to_string(resultFieldLimit) + " fields";
        return std::nullopt;
    }
    if (builder.stop == BoundedBuilder::Stop::tooMany) {
        error = "the results to compare hold more than " + std::to_string(resultBudgetValues) +
                " values in all: " + path + " is beyond that";
        return std::nullopt;
    }
    if (!wellFormed) {
        error = path + " is not a result of kestrix-bench: it is not JSON";
        return std::nullopt;
    }
    // Null also when the document is a list or a plain value, so the test below refuses those
    // along with objects that lack the number.
    const nlohmann::ordered_json schema = fieldOf(*result, "schema");
    if (!schema.is_number_integer() || schema.get<long long>() < 1) {
        error = path + " is not a result of kestrix-bench: it has no schema number";
        return std::nullopt;
    }
    // Older schemas go on: with resultSchema at 3, the numbers 1 to 3 are read and 4 is refused.
    if (schema.get<long long>() > resultSchema) {
        error = path + " is a result of schema " + schema.dump() + ", newer than this kestrix-bench reads (" +
                std::to_string(resultSchema) + "): compare it with a newer kestrix-bench";
        return std::nullopt;
    }
    if (const std::string fault = shapeFault(*result); !fault.empty()) {
        error = path + " is not a result of kestrix-bench: " + fault;
        return std::nullopt;
    }
    // The move is needed, since the document is reached through a pointer and would otherwise be
    // copied whole.
    return std::move(*result);
}

std::optional<std::vector<nlohmann::ordered_json>> readResults(const std::vector<std::string>& paths,
                                                               std::string& error)
{
    // One budget for all paths: each file leaves less for those after it.
    ReadBudget budget;
    std::vector<nlohmann::ordered_json> results;
    try {
        for (const std::string& path : paths) {
            std::optional<nlohmann::ordered_json> result = readResult(path, error, budget);
            if (!result)
                return std::nullopt;
            results.push_back(std::move(*result));
        }
    } catch (const std::bad_alloc&) {
        // Reached when memory runs out outside the parse, as while a file's text is read or the
        // list grows. The reserve is again freed before the documents are taken apart.
        reserve.reset();
        results.clear();
        error = "not enough memory to read the results";
        return std::nullopt;
    }
    return results;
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
    // The run's cells are the same in all rows, so they are made once, each with its comma in
    // front, and appended to the end of every row.
    for (const NestedColumn& c : runColumns)
        run.append(",").append(csvCell(nestedField(result, c.pointer)));
    // at() throws where there is no list of meshes; a document that came through readResultText
    // has one.
    for (const nlohmann::ordered_json& mesh : result.at("meshes")) {
        std::string head = csvCell(fieldOf(mesh, "path"));
        head.append(",").append(csvCell(fieldOf(mesh, "sha256")));
        for (const char* c : meshColumns)
            head.append(",").append(csvCell(fieldOf(mesh, c)));
        const nlohmann::ordered_json results = fieldOf(mesh, "results");
        if (!results.is_array() || results.empty()) {
            csv += head;
            // Each column still writes its comma, so the row is as wide as the header; only the
            // failure column gets a value, the mesh's own.
            for (const char* c : resultColumns)
                csv.append(",").append(
                    csvCell(std::string(c) == "failure" ? fieldOf(mesh, "failure") : nlohmann::ordered_json()));
            // One comma for each statistics column, which leaves those cells empty and the run's
            // cells under their headings.
            csv.append(std::size(statisticsColumns), ',');
            csv += run + "\n";
            continue;
        }
        // A copy, so that the rates can be added behind the speed rows and both written by the
        // same loop without changing result.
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
