#include "tools/bench/compare.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <utility>

#include "scene/outside_text.h"
#include "tools/bench/result_file.h"
#include "tools/bench/result_markdown.h"
#include "tools/bench/statistics.h"

namespace {
using json = nlohmann::ordered_json;

// A, B, ... Z, then R27, R28, ...
std::string resultName(std::size_t index)
{
    return index < 26 ? std::string(1, char('A' + index)) : "R" + std::to_string(index + 1);
}

// The parts of a result that say where its figures come from.
json origin(const json& result, const std::string& file, std::size_t index)
{
    return {{"name", resultName(index)},
            {"file", file},
            {"label", fieldOf(result, "label")},
            {"date", fieldOf(result, "date")},
            {"commandLine", fieldOf(result, "commandLine")},
            {"machine", fieldOf(result, "machine")},
            {"build", fieldOf(result, "build")},
            {"options", fieldOf(result, "options")}};
}

// Every field of group (or the top-level label) whose value is not the same in all results.
void addDifferences(const std::vector<json>& results, const std::string& group, json& differences)
{
    std::vector<json> fields;
    for (const json& r : results)
        fields.push_back(group == "label" ? json({{"label", fieldOf(r, "label")}}) : fieldOf(r, group));
    std::vector<std::string> keys;
    for (const json& f : fields) {
        if (!f.is_object())
            continue;
        for (const auto& [key, value] : f.items()) {
            if (std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(key);
        }
    }
    for (const std::string& key : keys) {
        json values = json::array();
        for (const json& f : fields)
            values.push_back(fieldOf(f, key));
        if (std::any_of(values.begin(), values.end(), [&](const json& v) { return v != values[0]; }))
            differences.push_back({{"field", group == "label" ? key : group + "." + key}, {"values", values}});
    }
}

std::string fileName(const json& mesh)
{
    return std::filesystem::path(mesh.at("path").get<std::string>()).filename().string();
}

// A mesh as it stands in every result: the mesh of each, or nullptr.
using MeshGroup = std::vector<const json*>;

// The group that mesh of result i joins: one holding the same path, else
// the only one holding the same file name; none where result i already has one there.
MeshGroup* groupFor(const json& mesh, std::size_t i, std::vector<MeshGroup>& groups)
{
    for (MeshGroup& g : groups) {
        if (!g[i] &&
            std::any_of(g.begin(), g.end(), [&](const json* m) { return m && m->at("path") == mesh.at("path"); }))
            return &g;
    }
    MeshGroup* found = nullptr;
    for (MeshGroup& g : groups) {
        if (std::any_of(g.begin(), g.end(), [&](const json* m) { return m && fileName(*m) == fileName(mesh); })) {
            if (found)
                return nullptr;
            found = &g;
        }
    }
    return found && !(*found)[i] ? found : nullptr;
}

// The rows a mesh keeps in list, each keyed by its mode and its count: the
// speed rows ("results") by their threads, the rate rows ("rates") by their
// copies, so that a rate pairs with a rate only.
struct RowKind {
    const char* list;
    const char* count;
    bool rate;
};
constexpr RowKind speedRows{"results", "threads", false}, rateRows{"rates", "copies", true};

const json* rowOf(const json* mesh, const RowKind& kind, const json& mode, const json& count)
{
    if (!mesh || !fieldOf(*mesh, kind.list).is_array())
        return nullptr;
    for (const json& r : (*mesh)[kind.list]) {
        if (fieldOf(r, "mode") == mode && fieldOf(r, kind.count) == count)
            return &r;
    }
    return nullptr;
}

// The speeds of a result's rounds; its one rate where a result keeps none.
std::vector<double> roundsOf(const json& r)
{
    std::vector<double> rounds;
    const json kept = fieldOf(r, "trianglesPerSecondRounds");
    if (kept.is_array()) {
        for (const json& v : kept) {
            if (v.is_number() && v.get<double>() > 0)
                rounds.push_back(v.get<double>());
        }
    }
    if (rounds.empty() && fieldOf(r, "trianglesPerSecond").is_number())
        rounds.push_back(r["trianglesPerSecond"].get<double>());
    return rounds;
}

json cellOf(const json* r)
{
    if (!r)
        return {{"missing", true}};
    const json interval = fieldOf(fieldOf(fieldOf(*r, "statistics"), "trianglesPerSecond"), "ci95");
    return {{"missing", false},
            {"rate", fieldOf(*r, "trianglesPerSecond")},
            {"ci95", interval},
            {"failure", fieldOf(*r, "failure")},
            {"frameSha256", fieldOf(*r, "frameSha256")}};
}

// The ratio of one result's row to the base's, with its verdict.
json ratioOf(const json* base, const json* other, bool sameFile)
{
    if (!base || !other)
        return {{"ratio", nullptr}, {"verdict", "missing"}};
    if (fieldOf(*base, "failure").is_string() || fieldOf(*other, "failure").is_string())
        return {{"ratio", nullptr}, {"verdict", "stopped"}};
    if (!sameFile)
        return {{"ratio", nullptr}, {"verdict", "files differ"}};
    const RatioInterval r = ratioInterval(roundsOf(*base), roundsOf(*other));
    if (r.ratio <= 0)
        return {{"ratio", nullptr}, {"verdict", "not measured"}};
    const json frameA = fieldOf(*base, "frameSha256"), frameB = fieldOf(*other, "frameSha256");
    const json sameFrames = frameA.is_string() && frameB.is_string() ? json(frameA == frameB) : json();
    std::string verdict;
    if (sameFrames == json(false))
        verdict = "frames differ";
    else if (!r.bounded)
        verdict = "too few rounds";
    else if (r.lower <= 1 && r.upper >= 1)
        verdict = "no clear difference";
    else
        verdict = r.ratio > 1 ? "faster" : "slower";
    return {{"ratio", r.ratio},
            {"interval", r.bounded ? json::array({r.lower, r.upper}) : json()},
            {"sameFrames", sameFrames},
            {"verdict", verdict}};
}

json meshComparison(const MeshGroup& group)
{
    const json* base = group[0];
    const json* first = *std::find_if(group.begin(), group.end(), [](const json* m) { return m; });
    json paths = json::array(), sha256 = json::array(), sameFile = json::array(), pictures = json::array();
    for (const json* m : group) {
        paths.push_back(m ? m->at("path") : json());
        sha256.push_back(m ? fieldOf(*m, "sha256") : json());
        pictures.push_back(m ? (fieldOf(*m, "pictures").is_string() ? (*m)["pictures"] : fieldOf(*m, "name")) : json());
        sameFile.push_back(base && m && fieldOf(*base, "sha256").is_string() &&
                           fieldOf(*base, "sha256") == fieldOf(*m, "sha256"));
    }
    json rows = json::array();
    for (const RowKind& kind : {speedRows, rateRows}) {
        std::vector<std::pair<json, json>> keys;
        for (const json* m : group) {
            const json list = m ? fieldOf(*m, kind.list) : json();
            for (const json& r : list.is_array() ? list : json::array()) {
                const std::pair<json, json> key{fieldOf(r, "mode"), fieldOf(r, kind.count)};
                if (key.first.is_number_integer() && key.second.is_number_integer() &&
                    std::find(keys.begin(), keys.end(), key) == keys.end())
                    keys.push_back(key);
            }
        }
        std::sort(keys.begin(), keys.end(), [](const auto& x, const auto& y) {
            return std::make_pair(x.first.template get<long long>(), x.second.template get<long long>()) <
                   std::make_pair(y.first.template get<long long>(), y.second.template get<long long>());
        });
        for (const auto& [mode, count] : keys) {
            json cells = json::array(), ratios = json::array();
            const json* baseRow = rowOf(base, kind, mode, count);
            for (std::size_t i = 0; i < group.size(); ++i) {
                const json* r = rowOf(group[i], kind, mode, count);
                cells.push_back(cellOf(r));
                ratios.push_back(i == 0 ? json() : ratioOf(baseRow, r, sameFile[i].get<bool>()));
            }
            json row = {{"mode", mode}, {"threads", kind.rate ? json(1) : count}};
            if (kind.rate)
                row["copies"] = count;
            row["cells"] = cells;
            row["ratios"] = ratios;
            rows.push_back(row);
        }
    }
    return {{"name", fieldOf(*first, "name").is_string() ? (*first)["name"] : json(fileName(*first))},
            {"paths", paths},
            {"triangles", fieldOf(*first, "triangles")},
            {"sha256", sha256},
            {"sameFile", sameFile},
            {"pictures", pictures},
            {"rows", rows}};
}

// A field of a result file as it may be shown: a file from elsewhere cannot
// move the terminal's cursor or forge a line with its paths and names.
std::string text(const json& value)
{
    return shownText(value.is_string() ? value.get<std::string>() : value.dump());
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

std::string rateCell(const json& cell)
{
    if (cell.at("missing").get<bool>())
        return "missing";
    if (cell.at("failure").is_string())
        return "stopped";
    return cell.at("rate").is_number() ? formatted("%.0f", cell["rate"].get<double>()) : "-";
}

// The count column of a row: its threads, or "rate N" for the rate of N copies at once.
std::string countCell(const json& row)
{
    const json copies = fieldOf(row, "copies");
    return copies.is_number() ? "rate " + text(copies) : text(row.at("threads"));
}

std::string ratioCell(const json& ratio)
{
    return ratio.at("ratio").is_number() ? formatted("%.2f×", ratio["ratio"].get<double>()) : "-";
}

std::string intervalCell(const json& ratio)
{
    const json interval = fieldOf(ratio, "interval");
    if (!interval.is_array())
        return "-";
    return formatted("%.2f", interval[0].get<double>()) + "–" + formatted("%.2f", interval[1].get<double>());
}

// The results' names, as "A and B" or "A, B and C".
std::string names(const json& results)
{
    std::string all;
    for (std::size_t i = 0; i < results.size(); ++i)
        all += (i == 0 ? "" : i + 1 == results.size() ? " and " : ", ") + text(results[i].at("name"));
    return all;
}
}

json compareResults(const std::vector<json>& results, const std::vector<std::string>& files)
{
    json origins = json::array();
    for (std::size_t i = 0; i < results.size(); ++i)
        origins.push_back(origin(results[i], files[i], i));
    json differences = json::array();
    for (const char* group : {"label", "machine", "build", "options"})
        addDifferences(results, group, differences);

    std::vector<MeshGroup> groups;
    for (std::size_t i = 0; i < results.size(); ++i) {
        for (const json& mesh : results[i].at("meshes")) {
            MeshGroup* g = groupFor(mesh, i, groups);
            if (!g) {
                groups.emplace_back(results.size(), nullptr);
                g = &groups.back();
            }
            (*g)[i] = &mesh;
        }
    }
    json meshes = json::array();
    for (const MeshGroup& g : groups)
        meshes.push_back(meshComparison(g));
    json scaling = json::array();
    for (const json& r : results)
        scaling.push_back(fieldOf(r, "scaling"));
    return {{"comparison", 2},
            {"results", origins},
            {"differences", differences},
            {"meshes", meshes},
            {"scaling", scaling}};
}

void printComparison(const json& comparison, std::ostream& out)
{
    const json& results = comparison.at("results");
    for (const json& o : results) {
        out << text(o.at("name")) << ": " << text(o.at("file"));
        if (o.at("label").is_string())
            out << " (" << text(o["label"]) << ")";
        if (o.at("date").is_string())
            out << ", " << text(o["date"]);
        const json machine = fieldOf(o, "machine");
        if (fieldOf(machine, "cpuModel").is_string())
            out << ", " << text(machine["cpuModel"]);
        out << "\n";
    }
    const json& differences = comparison.at("differences");
    if (differences.empty())
        out << names(results) << " come from the same machine, build and options\n";
    for (const json& d : differences) {
        out << "differs: " << text(d.at("field")) << ":";
        for (std::size_t i = 0; i < d.at("values").size(); ++i)
            out << (i ? ", " : " ") << shownText(d["values"][i].dump()) << " in " << text(results[i].at("name"));
        out << "\n";
    }
    const std::string base = text(results[0].at("name"));
    for (const json& mesh : comparison.at("meshes")) {
        out << "\nmesh";
        std::vector<std::string> shownPaths;
        for (std::size_t i = 0; i < mesh.at("paths").size(); ++i) {
            const json& p = mesh["paths"][i];
            if (p.is_string() &&
                std::find(shownPaths.begin(), shownPaths.end(), p.get<std::string>()) == shownPaths.end()) {
                out << (shownPaths.empty() ? " " : " and ") << text(p);
                shownPaths.push_back(p);
            }
        }
        if (mesh.at("triangles").is_number())
            out << " (" << text(mesh["triangles"]) << " triangles)";
        out << "\n";
        for (std::size_t i = 0; i < results.size(); ++i) {
            const std::string name = text(results[i].at("name"));
            if (mesh["paths"][i].is_null())
                out << "not in " << name << ": its rows are missing there\n";
            else if (i > 0 && !mesh["paths"][0].is_null() && !mesh.at("sameFile")[i].get<bool>())
                out << "the mesh files differ (sha256 " << text(mesh["sha256"][0]) << " in " << base << ", "
                    << text(mesh["sha256"][i]) << " in " << name << "): the ratios of " << name
                    << " for this mesh are meaningless and left out\n";
        }
        std::string head = padded("mode", 4) + padded("threads", 8) + padded(base + " tris/s", 16);
        for (std::size_t i = 1; i < results.size(); ++i) {
            const std::string name = text(results[i].at("name"));
            head += padded(name + " tris/s", 16) + padded(name + " ÷ " + base, 8) + padded("95 %", 11);
            if (i + 1 < results.size())
                head += std::string(21, ' ');
        }
        out << head << "\n";
        std::vector<std::string> notes;
        for (const json& row : mesh.at("rows")) {
            std::string line =
                padded(text(row.at("mode")), 4) + padded(countCell(row), 8) + padded(rateCell(row.at("cells")[0]), 16);
            for (std::size_t i = 1; i < results.size(); ++i) {
                const json& ratio = row["ratios"][i];
                const std::string verdict = text(ratio.at("verdict"));
                line += padded(rateCell(row["cells"][i]), 16) + padded(ratioCell(ratio), 8) +
                        padded(intervalCell(ratio), 11) + "  " + verdict;
                if (i + 1 < results.size())
                    line += std::string(verdict.size() < 19 ? 19 - verdict.size() : 0, ' ');
                if (verdict == "frames differ")
                    notes.push_back("mode " + text(row["mode"]) + " on " + countCell(row) + ": " +
                                    text(results[i].at("name")) + " drew other frames than " + base +
                                    ": its ratio is not like-for-like");
            }
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out << line << "\n";
            for (std::size_t i = 0; i < results.size(); ++i) {
                const json& failure = fieldOf(row["cells"][i], "failure");
                if (failure.is_string())
                    out << "     stopped in " << text(results[i].at("name")) << ": " << text(failure) << "\n";
            }
        }
        for (const std::string& note : notes)
            out << note << "\n";
    }
}

std::string comparisonMarkdown(const json& comparison)
{
    std::ostringstream md;
    const json& results = comparison.at("results");
    const std::string base = text(results[0].at("name"));
    md << "| result | file | label | date | CPU |\n|---|---|---|---|---|\n";
    for (const json& o : results) {
        const json machine = fieldOf(o, "machine");
        md << "| " << text(o.at("name")) << " | " << markdownCell(text(o.at("file"))) << " | "
           << (o.at("label").is_string() ? markdownCell(text(o["label"])) : "") << " | "
           << (o.at("date").is_string() ? text(o["date"]) : "") << " | "
           << (fieldOf(machine, "cpuModel").is_string() ? markdownCell(text(machine["cpuModel"])) : "") << " |\n";
    }
    for (const json& d : comparison.at("differences")) {
        md << "\n- differs: `" << text(d.at("field")) << "`:";
        for (std::size_t i = 0; i < d.at("values").size(); ++i)
            md << (i ? ", " : " ") << markdownCell(shownText(d["values"][i].dump())) << " in "
               << text(results[i].at("name"));
    }
    md << "\n";
    for (const json& mesh : comparison.at("meshes")) {
        md << "\n### " << markdownCell(text(mesh.at("name")));
        if (mesh.at("triangles").is_number())
            md << " (" << text(mesh["triangles"]) << " triangles)";
        md << "\n\n| mode | threads | " << base << " tris/s |";
        std::string rule = "|---:|---:|---:|";
        for (std::size_t i = 1; i < results.size(); ++i) {
            const std::string name = text(results[i].at("name"));
            md << " " << name << " tris/s | " << name << " ÷ " << base << " | 95 % | verdict |";
            rule += "---:|---:|---:|---|";
        }
        md << "\n" << rule << "\n";
        for (const json& row : mesh.at("rows")) {
            md << "| " << text(row.at("mode")) << " | " << countCell(row) << " | " << rateCell(row.at("cells")[0])
               << " |";
            for (std::size_t i = 1; i < results.size(); ++i) {
                const json& ratio = row["ratios"][i];
                md << " " << rateCell(row["cells"][i]) << " | " << ratioCell(ratio) << " | " << intervalCell(ratio)
                   << " | " << text(ratio.at("verdict")) << " |";
            }
            md << "\n";
        }
    }
    return md.str();
}
