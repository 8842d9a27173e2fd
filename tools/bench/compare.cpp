/*
 * Sets several benchmark results side by side and judges each against the first, the base.
 * compareResults groups the meshes the results share, pairs their rows by what the thread count
 * means, and gives each pair a ratio, an interval and a verdict. The pairs that compare like for
 * like are collected on the way and then reduced to one overall line per result. What comes out is
 * one JSON object, and printComparison and comparisonMarkdown read nothing else to write the
 * terminal's text and the Markdown. Arrays in it that run over the results keep the order of the
 * input, so index i means the same result in names, cells, ratios and differences.
 */
#include "tools/bench/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

#include "scene/outside_text.h"
#include "tools/bench/result_file.h"
#include "tools/bench/result_markdown.h"
#include "tools/bench/score_interval.h"
#include "tools/bench/standard_set.h"
#include "tools/bench/statistics.h"

namespace {
using json = nlohmann::ordered_json;

// A, B, ... Z, then R27, R28, ...
std::string resultName(std::size_t index)
{
    // Index 25 gives "Z" and index 26 gives "R27": the number counts from 1, so it is the result's
    // place in the list.
    return index < 26 ? std::string(1, char('A' + index)) : "R" + std::to_string(index + 1);
}

// The parts of a result that say where its figures come from.
json origin(const json& result, const std::string& file, std::size_t index)
{
    // compareResults adds the "score" to this object later; the printers read both from the same
    // entry.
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
    // One entry per result, in the order of the results, so that values[i] further down belongs to
    // result i. The label is wrapped in an object of one key, which lets the same loops handle it
    // and the real groups.
    std::vector<json> fields;
    for (const json& r : results)
        fields.push_back(group == "label" ? json({{"label", fieldOf(r, "label")}}) : fieldOf(r, group));
    std::vector<std::string> keys;
    for (const json& f : fields) {
        // A result without this group adds no keys but keeps its place in fields, so the later
        // values still line up with the results.
        if (!f.is_object())
            continue;
        for (const auto& [key, value] : f.items()) {
            // A linear search instead of a set keeps the keys in the order they are first met,
            // which is the order the differences are printed in.
            if (std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(key);
        }
    }
    for (const std::string& key : keys) {
        json values = json::array();
        for (const json& f : fields)
            values.push_back(fieldOf(f, key));
        // Comparing with the first value is enough: if all equal it, they equal each other. The
        // whole list is stored, not just the odd one out, because the printers name the value of
        // every result.
        if (std::any_of(values.begin(), values.end(), [&](const json& v) { return v != values[0]; }))
            differences.push_back({{"field", group == "label" ? key : group + "." + key}, {"values", values}});
    }
}

// The last part of the mesh's path, by which meshGroups matches files kept in different
// directories and by which a mesh without a name is shown. A mesh with no "path" string makes this
// throw.
std::string fileName(const json& mesh)
{
    return std::filesystem::path(mesh.at("path").get<std::string>()).filename().string();
}

// The member of an object without a copy; nullptr where there is none.
const json* member(const json& object, const char* key)
{
    // The pointer returned points into the object, so it holds only while that object lives and is
    // not changed. The check comes first so that lookups can be chained on values that may not be
    // objects.
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Takes a pointer so that the outcome of member() can be passed straight in: a null pointer, a
// JSON null and a string all give the fallback.
double numberOr(const json* value, double otherwise)
{
    return value && value->is_number() ? value->get<double>() : otherwise;
}

// How many CPUs a result's run could use: its count, else the CPUs of its
// affinity list ("0-3,8" is 5), else the machine's; 0 where none is known.
int cpusOf(const json& result)
{
    const json* machine = member(result, "machine");
    if (!machine)
        return 0;
    // Clamped as long long before the cast, so a count beyond int cannot wrap round; a negative
    // one becomes 0, which means not known.
    if (const json* count = member(*machine, "cpusAvailable"); count && count->is_number_integer())
        return int(std::clamp<long long>(count->get<long long>(), 0, 1 << 20));
    if (const json* list = member(*machine, "cpuAffinity"); list && list->is_string()) {
        long long cpus = 0;
        std::istringstream in(list->get<std::string>());
        // For "0-3,8" the first item adds 3 - 0 + 1 = 4 and the second 8 - 8 + 1 = 1, so the sum
        // is 5. An empty list runs no pass and gives 0.
        for (std::string item; std::getline(in, item, ',');) {
            long long first = 0, last = 0;
            char dash = 0;
            std::istringstream range(item);
            if (!(range >> first))
                return 0;
            last = first;
            // With nothing after the first number, reading the dash fails and the item stands for
            // one CPU. Whatever does follow must be a '-' and a second number; otherwise the whole
            // list counts as not known, without falling back to logicalCpus.
            if (range >> dash && !(dash == '-' && range >> last))
                return 0;
            // A range that runs backwards or is absurdly long makes the count unknown. The bound
            // also keeps one item from swelling the sum.
            if (last < first || last - first > (1 << 20))
                return 0;
            cpus += last - first + 1;
        }
        return int(std::min<long long>(cpus, 1 << 20));
    }
    // The clamp is done in double because casting a double outside int's range is undefined.
    return int(std::clamp(numberOr(member(*machine, "logicalCpus"), 0), 0.0, double(1 << 20)));
}

// What a row's thread count means, so that rows pair by meaning: one
// thread, every CPU the run could use (15 on one machine, 4 on another), or
// a count asked for. A rate row (of a mesh's rates) counts the copies of the
// mode that drew at once the same way, and pairs only with rate rows.
enum class Threads { one = 0, everyCpu = 1, count = 2 };
// The order of the fields is the order of the table's rows, since meshComparison walks a std::set
// of these keys: speed rows before rate rows, then by mode, then one thread, every CPU and the
// other counts rising. For the first two meanings count must stay 0, or rows that mean the same
// would not be equal.
struct RowKey {
    bool rate;
    long long mode;
    Threads threads;
    long long count;  // for Threads::count
    bool operator<(const RowKey& o) const
    {
        return std::tie(rate, mode, threads, count) < std::tie(o.rate, o.mode, o.threads, o.count);
    }
};

// The count of a row: its threads, or a rate row's copies.
const json& countOf(const json& row, bool rate)
{
    return row.at(rate ? "copies" : "threads");
}

// Gives a row its meaning from the CPUs of its own result. 16 threads on 16 CPUs is "every CPU"
// and pairs with 4 threads on 4 CPUs; 16 threads where the CPUs are not known (0) stays a plain
// count of 16. One thread is tested first, so a run with a single CPU has rows of one thread and
// none of every CPU.
RowKey keyOf(const json& row, int cpus, bool rate)
{
    const long long count = countOf(row, rate).get<long long>();
    const long long mode = row.at("mode").get<long long>();
    if (count == 1)
        return {rate, mode, Threads::one, 0};
    if (cpus > 1 && count == cpus)
        return {rate, mode, Threads::everyCpu, 0};
    return {rate, mode, Threads::count, count};
}

// A mesh as it stands in every result: the mesh of each, or nullptr.
using MeshGroup = std::vector<const json*>;

// The meshes of every result in groups: one holding the same path, else
// the only one holding the same file name, where the result has none there
// yet; else a group of its own. Looked up by maps, so that many meshes take
// time in proportion to their count.
std::vector<MeshGroup> meshGroups(const std::vector<json>& results)
{
    // byPath and byName hold indices into groups, not pointers, because groups grows during the
    // loop and may move its elements.
    std::vector<MeshGroup> groups;
    std::map<std::string, std::vector<std::size_t>> byPath;
    std::map<std::string, std::set<std::size_t>> byName;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Where the search for a free group of each path stands for this result.
        std::map<std::string, std::size_t> searched;
        for (const json& mesh : results[i].at("meshes")) {
            const std::string path = mesh.at("path").get<std::string>(), name = fileName(mesh);
            std::size_t chosen = SIZE_MAX;
            bool holdsPath = false;
            if (const auto at = byPath.find(path); at != byPath.end()) {
                // A result may list one path several times, and each listing needs its own group.
                // A slot once filled for result i stays filled, so the search can go on from where
                // it last stopped instead of starting over.
                std::size_t& k = searched[path];
                while (k < at->second.size() && groups[at->second[k]][i])
                    ++k;
                if (k < at->second.size()) {
                    chosen = at->second[k];
                    holdsPath = true;
                }
            }
            if (chosen == SIZE_MAX) {
                const auto named = byName.find(name);
                // The name decides only where it is unambiguous. If A has "a/box.obj" and B has
                // "b/box.obj", they share a group; if A also has "c/box.obj", two groups hold the
                // name and B's mesh starts one of its own.
                if (named != byName.end() && named->second.size() == 1 && !groups[*named->second.begin()][i])
                    chosen = *named->second.begin();
            }
            if (chosen == SIZE_MAX) {
                chosen = groups.size();
                // One empty slot per result. Slots that are never filled stay nullptr, and that is
                // how a mesh missing from a result is told later; the base's slot can be empty
                // too.
                groups.emplace_back(results.size(), nullptr);
            }
            groups[chosen][i] = &mesh;
            // A mesh that joined by name, or began a group, brings a path the group was not listed
            // under. Recording it lets later results find the group by either path.
            if (!holdsPath)
                byPath[path].push_back(chosen);
            byName[name].insert(chosen);
        }
    }
    return groups;
}

// The speeds of a result's rounds; its one rate where a result keeps none.
std::vector<double> roundsOf(const json& r)
{
    std::vector<double> rounds;
    if (const json* kept = member(r, "trianglesPerSecondRounds"); kept && kept->is_array()) {
        for (const json& v : *kept) {
            // A kept speed of 0 or less is dropped, since overallOf takes the logarithm of each
            // round.
            if (v.is_number() && v.get<double>() > 0)
                rounds.push_back(v.get<double>());
        }
    }
    // The test for a number also guards the next line: operator[] on a const object requires that
    // the key exists. Where neither field is usable the list stays empty.
    if (rounds.empty() && fieldOf(r, "trianglesPerSecond").is_number())
        rounds.push_back(r["trianglesPerSecond"].get<double>());
    return rounds;
}

// One result's cell in a row. A missing cell holds nothing but "missing", so readers must look at
// that before they ask for the rate or the failure with at(). standsIn marks a row on one thread
// shown in the place of a row on every CPU.
json cellOf(const json* r, bool rateRow, bool standsIn)
{
    if (!r)
        return {{"missing", true}};
    const json* statistics = member(*r, "statistics");
    const json* rate = statistics ? member(*statistics, "trianglesPerSecond") : nullptr;
    const json* interval = rate ? member(*rate, "ci95") : nullptr;
    return {{"missing", false},
            {"threads", countOf(*r, rateRow)},
            {"oneThreadForEveryCpu", standsIn},
            {"rate", fieldOf(*r, "trianglesPerSecond")},
            {"ci95", interval ? *interval : json()},
            {"failure", fieldOf(*r, "failure")},
            {"frameSha256", fieldOf(*r, "frameSha256")}};
}

// The share of the machine's CPU time that other work took in a result's run; -1 where not recorded.
double busyShareOf(const json& result)
{
    // driftAllowance clamps the -1 to 0, so a run that recorded no share is treated like one with
    // no other work on the machine.
    const json* conditions = member(result, "conditions");
    return numberOr(conditions ? member(*conditions, "otherCpuShare") : nullptr, -1);
}

// A ratio's interval widened on both sides by the drift allowed between runs.
struct Judged {
    // "faster", "slower" or "no clear difference". It means something only where the interval is
    // bounded; ratioOf and overallOf put "too few rounds" in its place otherwise.
    std::string verdict;
    double lower = 0, upper = 0;  // widened
};
// Dividing the lower end and multiplying the upper one by the same factor treats both directions
// alike: swapping the two results turns the interval into its reciprocal. With 0.90–0.96 and a
// drift of 0.03 the upper end is 0.96 × 1.03 = 0.989, so "slower"; with a drift of 0.05 it is
// 1.008, so "no clear difference".
Judged judged(const RatioInterval& r, double drift)
{
    Judged j;
    j.lower = r.lower / (1 + drift);
    j.upper = r.upper * (1 + drift);
    j.verdict = j.lower > 1 ? "faster" : j.upper < 1 ? "slower" : "no clear difference";
    return j;
}

// The ratio of one result's row to the base's, with its verdict.
json ratioOf(const json* base, const json* other, bool sameFile, double drift)
{
    // The first reason that applies becomes the verdict, so the order of these checks matters. The
    // early returns hold only "ratio" and "verdict", which is why readers fetch the other fields
    // with fieldOf or test the ratio first.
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
    // Three states: true, false, and null where either result has no digest. Only a plain false
    // leads to "frames differ"; unknown frames do not spoil a ratio.
    const json sameFrames = frameA.is_string() && frameB.is_string() ? json(frameA == frameB) : json();
    // These are the rows' own rates, not the rounds. Their quotient is kept beside the estimate so
    // that the tables can show where the two disagree.
    const double a = numberOr(member(*base, "trianglesPerSecond"), 0),
                 b = numberOr(member(*other, "trianglesPerSecond"), 0);
    const Judged j = judged(r, drift);
    std::string verdict;
    // Different frames outrank any judgement of speed. The ratio is still reported, but
    // meshComparison keeps such a row out of the overall line.
    if (sameFrames == json(false))
        verdict = "frames differ";
    else if (!r.bounded)
        verdict = "too few rounds";
    else
        verdict = j.verdict;
    return {{"ratio", r.ratio},
            {"interval", r.bounded ? json::array({r.lower, r.upper}) : json()},
            {"mediansRatio", a > 0 && b > 0 ? json(b / a) : json()},
            {"drift", drift},
            {"intervalWithDrift", r.bounded ? json::array({j.lower, j.upper}) : json()},
            {"sameFrames", sameFrames},
            {"verdict", verdict}};
}

// A row's text in the tables: "1", "every CPU" with each result's count where
// they differ, or the count asked for.
std::string threadsText(const RowKey& key, const std::vector<const json*>& rows)
{
    // Rows of 15 and 4 threads give "all 15/4", and two rows of 16 give "all 16". A row on one
    // thread that stands in for every CPU counts as 1, so 8 CPUs against one reads "all 8/1".
    // Results without the row are skipped, so the list can be shorter than the results.
    const std::string rate = key.rate ? "rate " : "";
    if (key.threads == Threads::one)
        return rate + "1";
    if (key.threads == Threads::count)
        return rate + std::to_string(key.count);
    std::string counts;
    std::set<long long> seen;
    for (const json* r : rows) {
        if (!r)
            continue;
        const long long n = countOf(*r, key.rate).get<long long>();
        seen.insert(n);
        counts += (counts.empty() ? "" : "/") + std::to_string(n);
    }
    return rate + (seen.size() > 1 ? "all " + counts : seen.empty() ? "all" : "all " + std::to_string(*seen.begin()));
}

// The rows of result i that compare like for like with the base's, as the
// pairs of their rounds.
struct RowPair {
    // The rounds of the base's row and of result i's row; the two may differ in length.
    std::vector<double> base, other;
    double drift;
};

// Compares one mesh across all results and returns its part of the comparison. As a side effect it
// appends each comparable pair of rows to pairRows[i], which gathers them over all meshes;
// pairRows must have an entry per result, and entry 0 stays empty.
json meshComparison(const MeshGroup& group, const std::vector<json>& results,
                    std::vector<std::vector<RowPair>>& pairRows)
{
    const json* base = group[0];
    // Safe to dereference only because a group has at least one mesh: meshGroups creates one just
    // before it fills a slot.
    const json* first = *std::find_if(group.begin(), group.end(), [](const json* m) { return m; });
    json paths = json::array(), sha256 = json::array(), sameFile = json::array(), pictures = json::array();
    for (const json* m : group) {
        paths.push_back(m ? m->at("path") : json());
        sha256.push_back(m ? fieldOf(*m, "sha256") : json());
        pictures.push_back(m ? (fieldOf(*m, "pictures").is_string() ? (*m)["pictures"] : fieldOf(*m, "name")) : json());
        // Both digests must be there and equal. A result that recorded none counts as having
        // another file, so its ratios for this mesh are left out rather than assumed valid.
        sameFile.push_back(base && m && fieldOf(*base, "sha256").is_string() &&
                           fieldOf(*base, "sha256") == fieldOf(*m, "sha256"));
    }
    // Each result's rows by what they mean, the first of a meaning kept.
    std::vector<std::map<RowKey, const json*>> rowsOf(group.size());
    // The union of the meanings over all results, so that a row drawn by only one of them still
    // gets a line, with "missing" in the others.
    std::set<RowKey> keys;
    for (std::size_t i = 0; i < group.size(); ++i) {
        // Taken for each result on its own, since the same thread count can be every CPU on one
        // machine and a part of them on another.
        const int cpus = cpusOf(results[i]);
        for (const char* list : {"results", "rates"}) {
            const json* rows_i = group[i] ? member(*group[i], list) : nullptr;
            if (!rows_i || !rows_i->is_array())
                continue;
            for (const json& r : *rows_i) {
                const RowKey key = keyOf(r, cpus, std::string(list) == "rates");
                rowsOf[i].emplace(key, &r);
                keys.insert(key);
            }
        }
    }
    json rows = json::array();
    for (const RowKey& key : keys) {
        std::vector<const json*> cells(group.size(), nullptr);
        std::vector<bool> standsIn(group.size(), false);
        for (std::size_t i = 0; i < group.size(); ++i) {
            const auto at = rowsOf[i].find(key);
            if (at != rowsOf[i].end())
                cells[i] = at->second;
            else if (key.threads == Threads::everyCpu && cpusOf(results[i]) == 1) {
                // A run that had one CPU drew its every-CPU rows on one thread.
                const auto one = rowsOf[i].find({key.rate, key.mode, Threads::one, 0});
                if (one != rowsOf[i].end()) {
                    cells[i] = one->second;
                    standsIn[i] = true;
                }
            }
        }
        json cellList = json::array(), ratios = json::array(), counts = json::array();
        for (std::size_t i = 0; i < group.size(); ++i) {
            // The drift of a pair grows with the busier of its two runs.
            const double drift =
                driftAllowance(key.threads != Threads::one, busyShareOf(results[0]), busyShareOf(results[i]));
            cellList.push_back(cellOf(cells[i], key.rate, standsIn[i]));
            counts.push_back(cells[i] ? countOf(*cells[i], key.rate) : json());
            // The base gets a null in its own place, so that ratios[i] is about result i.
            ratios.push_back(i == 0 ? json() : ratioOf(cells[0], cells[i], sameFile[i].get<bool>(), drift));
            // A ratio that is a number already rules out rows that are missing, stopped,
            // unmeasured or from differing files. Rows with too few rounds do go in, because the
            // overall line may be bounded where a single row is not.
            if (i > 0 && ratios.back()["ratio"].is_number() && ratios.back()["verdict"] != "frames differ")
                pairRows[i].push_back({roundsOf(*cells[0]), roundsOf(*cells[i]), drift});
        }
        // A count for readers that take one: the base's, else the first result's that has the row.
        json count;
        for (const json& c : counts) {
            if (count.is_null())
                count = c;
        }
        rows.push_back({{"mode", key.mode},
                        {"threads", count},
                        {"threadsShown", threadsText(key, cells)},
                        {"meaning", key.threads == Threads::one        ? "one thread"
                                    : key.threads == Threads::everyCpu ? "every CPU"
                                                                       : "a count"},
                        {"rate", key.rate},
                        {"threadCounts", counts},
                        {"cells", cellList},
                        {"ratios", ratios}});
    }
    return {{"name", fieldOf(*first, "name").is_string() ? (*first)["name"] : json(fileName(*first))},
            {"paths", paths},
            {"triangles", fieldOf(*first, "triangles")},
            {"sha256", sha256},
            {"sameFile", sameFile},
            {"pictures", pictures},
            {"rows", rows}};
}

// One line per result against the base, as the pass-by-pass geometric mean
// of every row both drew alike: each pass over the modes is one round of it.
json overallOf(const std::vector<RowPair>& pairs)
{
    // Returning here also keeps the passes below from staying at SIZE_MAX, which would be used as
    // the size of a vector.
    if (pairs.empty())
        return {{"rows", 0}, {"ratio", nullptr}, {"verdict", "no rows to compare"}};
    // A pass can only be averaged if every row has it, so each side is cut to its shortest row:
    // rows of 5, 5 and 3 rounds give 3 passes. The two sides are cut separately and may end up
    // with different counts.
    std::size_t passesA = SIZE_MAX, passesB = SIZE_MAX;
    std::vector<double> drifts;
    for (const RowPair& p : pairs) {
        passesA = std::min(passesA, p.base.size());
        passesB = std::min(passesB, p.other.size());
        drifts.push_back(p.drift);
    }
    std::vector<double> a(passesA, 0), b(passesB, 0);
    for (const RowPair& p : pairs) {
        // The mean of the logarithms is the logarithm of the geometric mean: rates of 100 and 400
        // in pass k give 200. A fast mesh therefore weighs no more than a slow one.
        for (std::size_t k = 0; k < passesA; ++k)
            a[k] += std::log(p.base[k]) / double(pairs.size());
        for (std::size_t k = 0; k < passesB; ++k)
            b[k] += std::log(p.other[k]) / double(pairs.size());
    }
    for (double& v : a)
        v = std::exp(v);
    for (double& v : b)
        v = std::exp(v);
    // The rows' drifts averaged as the ratios are, geometrically.
    double logDrift = 0;
    // Drifts of 0.02 and 0.08 average to √(1.02 × 1.08) - 1, about 0.050. log1p and expm1 keep the
    // precision that adding 1 to a small number would lose.
    for (double d : drifts)
        logDrift += std::log1p(d) / double(drifts.size());
    const double drift = std::expm1(logDrift);
    const RatioInterval r = ratioInterval(a, b);
    const Judged j = judged(r, drift);
    return {{"rows", pairs.size()},
            {"passes", json::array({passesA, passesB})},
            {"ratio", r.ratio > 0 ? json(r.ratio) : json()},
            {"interval", r.bounded ? json::array({r.lower, r.upper}) : json()},
            {"drift", drift},
            {"intervalWithDrift", r.bounded ? json::array({j.lower, j.upper}) : json()},
            {"verdict", r.ratio <= 0 ? "not measured"
                        : r.bounded  ? j.verdict
                                     : "too few rounds"}};
}

// The size of difference that result i against the base can tell: in a
// row on one thread and in a row of more threads, the median over those rows
// of how far the interval with the drift reaches from its ratio; overall,
// the same of the overall line.
json tellsOf(const json& meshes, std::size_t i, const json& overall)
{
    // The farther end counts, measured as a factor: a ratio of 1.00 within 0.96–1.05 reaches
    // max(1.05, 1.042) - 1 = 0.05. The interval must be an array, which the callers check
    // beforehand.
    const auto reach = [](const json& ratio) {
        const json& interval = ratio["intervalWithDrift"];
        const double r = ratio["ratio"].get<double>();
        return std::max(interval[1].get<double>() / r, r / interval[0].get<double>()) - 1;
    };
    // Takes the upper of the two middle values when the count is even: of 0.02, 0.04, 0.06 and
    // 0.08 it gives 0.06. It reorders the vector it is given. No values give null, and
    // sameSetupLine then leaves that part out.
    const auto median = [](std::vector<double>& v) {
        if (v.empty())
            return json();
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return json(v[v.size() / 2]);
    };
    std::vector<double> one, more;
    for (const json& mesh : meshes) {
        for (const json& row : mesh["rows"]) {
            const json& ratio = row["ratios"][i];
            // Anything that is not on one thread goes into more, rate rows with several copies
            // included.
            if (ratio["ratio"].is_number() && fieldOf(ratio, "intervalWithDrift").is_array())
                (row["meaning"] == "one thread" ? one : more).push_back(reach(ratio));
        }
    }
    return {{"oneThreadRow", median(one)},
            {"row", median(more)},
            {"overall", fieldOf(overall, "ratio").is_number() && fieldOf(overall, "intervalWithDrift").is_array()
                            ? json(reach(overall))
                            : json()}};
}

// A result's score, with its interval and whether it may be quoted.
json scoreOf(const json& result)
{
    const json* score = member(result, "score");
    // An overall score of 0 is treated like none at all; the null returned is what scoreLine
    // prints as "no score".
    if (!score || !score->is_object() || !numberOr(member(*score, "overall"), 0))
        return json();
    json interval = fieldOf(*score, "ci95");
    const json revision = fieldOf(*score, "standardSet");
    // An interval stored in the file wins. One is worked out from the meshes only for a score of
    // the set standardSetRevision names; a score of another revision without an interval stays
    // without.
    if (!interval.is_array() && revision == standardSetRevision) {
        // The largest of a list of counts in the options; least where there is none.
        const json options = fieldOf(result, "options");
        const auto largest = [&](const char* key, int least) {
            const json counts = fieldOf(options, key);
            int all = least;
            // Threads of 1, 4 and 16 give 16. Entries that are not integers are passed over, and
            // without a list the result is least: 1 for the threads and 0 for the copies.
            for (const json& t : counts.is_array() ? counts : json::array())
                all = t.is_number_integer() ? std::max(all, int(std::clamp<long long>(t.get<long long>(), 1, 1 << 20)))
                                            : all;
            return all;
        };
        // A result without copies scores its speed rows alone.
        const ScoreInterval computed = scoreInterval(result.at("meshes"), largest("threads", 1), largest("rate", 0));
        if (computed.bounded)
            interval = json::array({computed.lower, computed.upper});
    }
    json reasons = fieldOf(*score, "notComparable");
    // The reasons the file itself gives are used as they are; they are derived from the machine
    // and the conditions only where it has no list.
    if (!reasons.is_array()) {
        reasons = json::array();
        for (const std::string& reason :
             notComparableReasons(fieldOf(result, "machine"), fieldOf(result, "conditions")))
            reasons.push_back(reason);
    }
    const bool trial = fieldOf(*score, "trial") == true;
    if (trial)
        reasons.push_back("a trial of the set on small meshes");
    // scoreLine reads elements 0 and 1 as numbers without checking, so an interval of another
    // shape is turned into null here.
    return {{"overall", (*score)["overall"]},
            {"ci95", interval.is_array() && interval.size() == 2 && interval[0].is_number() && interval[1].is_number()
                         ? interval
                         : json()},
            {"standardSet", revision},
            {"version", fieldOf(*score, "version")},
            {"comparable", reasons.empty()},
            {"notComparable", reasons}};
}

// A field of a result file as it may be shown: a file from elsewhere cannot
// move the terminal's cursor or forge a line with its paths and names.
std::string text(const json& value)
{
    // Values that are not strings are shown as JSON: 16 as "16", a missing value as "null".
    return shownText(value.is_string() ? value.get<std::string>() : value.dump());
}

// Formats one double, so format must hold exactly one conversion for it. snprintf cuts whatever
// does not fit into the buffer instead of writing past it.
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

// Missing is tested before the failure because a missing cell has no "failure" field and at()
// would throw.
std::string rateCell(const json& cell)
{
    if (cell.at("missing").get<bool>())
        return "missing";
    if (cell.at("failure").is_string())
        return "stopped";
    return cell.at("rate").is_number() ? formatted("%.0f", cell["rate"].get<double>()) : "-";
}

std::string ratioCell(const json& ratio)
{
    return ratio.at("ratio").is_number() ? formatted("%.2f×", ratio["ratio"].get<double>()) : "-";
}

// The interval of the rounds alone, without the drift. A verdict can therefore read "no clear
// difference" although the range shown leaves out 1.
std::string intervalCell(const json& ratio)
{
    const json interval = fieldOf(ratio, "interval");
    if (!interval.is_array())
        return "-";
    return formatted("%.2f", interval[0].get<double>()) + "–" + formatted("%.2f", interval[1].get<double>());
}

}

// Builds the whole comparison. files[i] must name the file of results[i]. Both printers read the
// first result without asking whether there is one, so they need a comparison of at least one
// result.
json compareResults(const std::vector<json>& results, const std::vector<std::string>& files)
{
    json origins = json::array();
    for (std::size_t i = 0; i < results.size(); ++i)
        origins.push_back(origin(results[i], files[i], i));
    json differences = json::array();
    for (const char* group : {"label", "machine", "build", "options"})
        addDifferences(results, group, differences);

    // meshComparison fills pairRows as it goes, so every mesh has to be done before the overall
    // lines are worked out below.
    json meshes = json::array();
    std::vector<std::vector<RowPair>> pairRows(results.size());
    for (const MeshGroup& g : meshGroups(results))
        meshes.push_back(meshComparison(g, results, pairRows));
    for (std::size_t i = 0; i < results.size(); ++i)
        origins[i]["score"] = scoreOf(results[i]);

    json pairs = json::array();
    // Starts at 1 because the base is not paired with itself; the entry for result i is therefore
    // pairs[i - 1].
    for (std::size_t i = 1; i < results.size(); ++i) {
        const std::vector<RowPair>& rows = pairRows[i];
        json overall = overallOf(rows);
        const bool same = fieldOf(results[0], "build") == fieldOf(results[i], "build") &&
                          fieldOf(results[0], "machine") == fieldOf(results[i], "machine") &&
                          fieldOf(results[0], "options") == fieldOf(results[i], "options");
        overall["name"] = resultName(i);
        overall["base"] = resultName(0);
        overall["sameSetup"] = same;
        // Needs the finished meshes for the rows and the ratio and interval already in overall, so
        // it cannot move ahead of overallOf.
        overall["tells"] = tellsOf(meshes, i, overall);
        // The rows whose frames both results hold, and those of them drawn alike.
        int framesCompared = 0, framesSame = 0;
        for (const json& mesh : meshes) {
            for (const json& row : mesh["rows"]) {
                // Null where a digest is lacking or the row had no ratio. Such rows count neither
                // as compared nor as the same, so "42 of 42" can stand beside a larger number of
                // rows.
                const json same = fieldOf(row["ratios"][i], "sameFrames");
                framesCompared += same.is_boolean();
                framesSame += same == true;
            }
        }
        overall["framesCompared"] = framesCompared;
        overall["framesSame"] = framesSame;
        pairs.push_back(overall);
    }
    json scaling = json::array();
    for (const json& r : results)
        scaling.push_back(fieldOf(r, "scaling"));
    return {{"comparison", 3}, {"results", origins}, {"differences", differences},
            {"pairs", pairs},  {"meshes", meshes},   {"scaling", scaling}};
}

namespace {
// A share as whole percent: 0.05 becomes "5 %".
std::string percent(double share)
{
    return formatted("%.0f", 100 * share) + " %";
}

// "score 1948 (95 % 1901–1995)", then whether it may be quoted, or "no score".
std::string scoreLine(const json& score)
{
    if (!score.is_object())
        return "no score: not a run of the standard set";
    std::string line = "score " + formatted("%.0f", score["overall"].get<double>());
    if (score["ci95"].is_array())
        line += " (95 % " + formatted("%.0f", score["ci95"][0].get<double>()) + "–" +
                formatted("%.0f", score["ci95"][1].get<double>()) + ")";
    if (score["standardSet"].is_number())
        line += ", standard set " + text(score["standardSet"]);
    if (score["comparable"].get<bool>())
        return line + ": quotable";
    std::string why;
    for (const json& reason : score["notComparable"])
        why += (why.empty() ? "" : "; ") + text(reason);
    return line + ": not comparable: " + why;
}

// "B is 0.93× A (0.90–0.96), from 28 rows: slower", with the interval as
// the drift between runs widens it.
std::string pairLine(const json& pair)
{
    const std::string name = text(pair["name"]), base = text(pair["base"]);
    // Without a ratio the verdict is the whole message, for example "B against A: no rows to
    // compare".
    if (!pair["ratio"].is_number())
        return name + " against " + base + ": " + text(pair["verdict"]);
    std::string line = name + " is " + formatted("%.2f×", pair["ratio"].get<double>()) + " " + base;
    if (pair["interval"].is_array())
        line += " (" + formatted("%.2f", pair["interval"][0].get<double>()) + "–" +
                formatted("%.2f", pair["interval"][1].get<double>()) + ")";
    line += ", from " + text(pair["rows"]) + (pair["rows"] == 1 ? " row" : " rows");
    if (pair["intervalWithDrift"].is_array())
        line += "; with the drift between runs " + formatted("%.2f", pair["intervalWithDrift"][0].get<double>()) + "–" +
                formatted("%.2f", pair["intervalWithDrift"][1].get<double>());
    return line + ": " + text(pair["verdict"]);
}

// "frames the same: 42 of 42", of the rows whose frames both results hold;
// with more than two results, whose: "frames of C the same as A's: 42 of 42".
std::string framesLine(const json& pair, std::size_t results)
{
    const std::string counts = text(pair["framesSame"]) + " of " + text(pair["framesCompared"]);
    if (results <= 2)
        return "frames the same: " + counts;
    return "frames of " + text(pair["name"]) + " the same as " + text(pair["base"]) + "'s: " + counts;
}

// What a pair of one build, machine and options can tell apart.
std::string sameSetupLine(const json& pair)
{
    std::string line = text(pair["base"]) + " and " + text(pair["name"]) +
                       " share build, machine and options: they differ only by the drift between runs";
    const json& tells = pair["tells"];
    std::vector<std::string> parts;
    if (tells["oneThreadRow"].is_number())
        parts.push_back(percent(tells["oneThreadRow"].get<double>()) + " in a row on one thread");
    if (tells["row"].is_number())
        parts.push_back(percent(tells["row"].get<double>()) + " in a row of more threads");
    if (tells["overall"].is_number())
        parts.push_back(percent(tells["overall"].get<double>()) + " overall");
    // The first part brings the opening words, the last one "and", those between a comma: three
    // parts read "a, b and c". With no parts the line ends after the drift.
    for (std::size_t k = 0; k < parts.size(); ++k)
        line += (k == 0                  ? "; this pair tells a difference beyond about "
                 : k + 1 == parts.size() ? " and "
                                         : ", ") +
                parts[k];
    return line;
}

// The cell of the medians' ratio: shown only where it reads otherwise than the estimate.
std::string mediansCell(const json& ratio)
{
    const json m = fieldOf(ratio, "mediansRatio");
    if (!m.is_number() || !ratio.at("ratio").is_number())
        return "";
    // Compared as shown, not as numbers: 1.001 and 1.003 both read "1.00×", so the cell stays
    // empty.
    const std::string shown = formatted("%.2f×", m.get<double>());
    return shown == ratioCell(ratio) ? "" : shown;
}

// Shared by the terminal's text and the Markdown, so it has to suit both.
const char* const ratioLegend =
    "÷: the Hodges–Lehmann estimate of the ratio of the rounds, with its 95 % interval; medians: the ratio of the\n"
    "two medians, where it reads otherwise. faster or slower only where the interval, widened by the drift\n"
    "between runs (drift %), leaves out 1. rate: copies of the mode drawing at once, their rates added up.\n";
}

// Writes the comparison as plain text: the results with their scores, what differs in their
// setups, a table per mesh with its notes, and the overall lines last. Text taken from the files
// goes through text() or shownText() before it reaches out.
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
        out << "\n   " << scoreLine(fieldOf(o, "score")) << "\n";
    }
    const json& differences = comparison.at("differences");
    for (const json& d : differences) {
        out << "differs: " << text(d.at("field")) << ":";
        for (std::size_t i = 0; i < d.at("values").size(); ++i)
            out << (i ? ", " : " ") << shownText(d["values"][i].dump()) << " in " << text(results[i].at("name"));
        out << "\n";
    }
    const json pairs = fieldOf(comparison, "pairs");
    // A comparison without a list of pairs is accepted and simply prints no such lines.
    for (const json& pair : pairs.is_array() ? pairs : json::array()) {
        if (pair["sameSetup"] == true)
            out << sameSetupLine(pair) << "\n";
    }
    const std::string base = text(results[0].at("name"));
    out << "\n" << ratioLegend;
    for (const json& mesh : comparison.at("meshes")) {
        out << "\nmesh";
        std::vector<std::string> shownPaths;
        for (std::size_t i = 0; i < mesh.at("paths").size(); ++i) {
            const json& p = mesh["paths"][i];
            // A path shared by several results is named once; differing paths of one mesh are
            // joined by "and".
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
            // A mesh missing from the base gets only this message: the digests cannot be set
            // against anything then.
            if (mesh["paths"][i].is_null())
                out << "not in " << name << ": its rows are missing there\n";
            else if (i > 0 && !mesh["paths"][0].is_null() && !mesh.at("sameFile")[i].get<bool>())
                out << "the mesh files differ (sha256 " << text(mesh["sha256"][0]) << " in " << base << ", "
                    << text(mesh["sha256"][i]) << " in " << name << "): the ratios of " << name
                    << " for this mesh are meaningless and left out\n";
        }
        // The widths here must match those of the rows below, or the columns drift apart.
        std::string head = padded("mode", 4) + padded("threads", 12) + padded(base + " tris/s", 14);
        for (std::size_t i = 1; i < results.size(); ++i) {
            const std::string name = text(results[i].at("name"));
            head += padded(name + " tris/s", 14) + padded(name + " ÷ " + base, 8) + padded("95 %", 11) +
                    padded("medians", 8) + padded("drift", 6);
            // Room for the verdict, which has no heading: 2 spaces and the 19 characters of "no
            // clear difference", the longest verdict. The last result needs none, as nothing
            // follows it.
            if (i + 1 < results.size())
                head += std::string(21, ' ');
        }
        out << head << "\n";
        std::vector<std::string> notes;
        for (const json& row : mesh.at("rows")) {
            std::string line = padded(text(row.at("mode")), 4) + padded(text(row.at("threadsShown")), 12) +
                               padded(rateCell(row.at("cells")[0]), 14);
            for (std::size_t i = 1; i < results.size(); ++i) {
                const json& ratio = row["ratios"][i];
                const std::string verdict = text(ratio.at("verdict"));
                const json drift = fieldOf(ratio, "drift");
                line +=
                    padded(rateCell(row["cells"][i]), 14) + padded(ratioCell(ratio), 8) +
                    padded(intervalCell(ratio), 11) + padded(mediansCell(ratio), 8) +
                    padded(drift.is_number() && ratio.at("ratio").is_number() ? percent(drift.get<double>()) : "", 6) +
                    "  " + verdict;
                if (i + 1 < results.size())
                    line += std::string(verdict.size() < 19 ? 19 - verdict.size() : 0, ' ');
                // Gathered here and printed after the table, so that the rows stay together. The
                // message of a stopped row, by contrast, comes straight under its row.
                if (verdict == "frames differ")
                    notes.push_back("mode " + text(row["mode"]) + " on " + text(row["threadsShown"]) + ": " +
                                    text(results[i].at("name")) + " drew other frames than " + base +
                                    ": its ratio is not like-for-like");
            }
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out << line << "\n";
            for (std::size_t i = 0; i < results.size(); ++i) {
                const json& cell = row["cells"][i];
                const json& failure = fieldOf(cell, "failure");
                if (failure.is_string())
                    out << "     stopped in " << text(results[i].at("name")) << ": " << text(failure) << "\n";
                if (fieldOf(cell, "oneThreadForEveryCpu") == true)
                    notes.push_back("mode " + text(row["mode"]) + " on every CPU: " + text(results[i].at("name")) +
                                    " had one CPU, and its row on every CPU is its row on one thread");
            }
        }
        for (const std::string& note : notes)
            out << note << "\n";
    }
    if (pairs.is_array() && !pairs.empty()) {
        out << "\n";
        for (const json& pair : pairs) {
            out << pairLine(pair) << "\n";
            // Where no row has a digest from both results, a line reading "0 of 0" would say
            // nothing, so it is left out.
            if (fieldOf(pair, "framesCompared").is_number() && pair["framesCompared"].get<int>() > 0)
                out << framesLine(pair, results.size()) << "\n";
        }
    }
}

std::string comparisonMarkdown(const json& comparison)
{
    std::ostringstream md;
    const json& results = comparison.at("results");
    const std::string base = text(results[0].at("name"));
    md << "| result | file | label | date | CPU | score |\n|---|---|---|---|---|---|\n";
    for (const json& o : results) {
        const json machine = fieldOf(o, "machine");
        md << "| " << text(o.at("name")) << " | " << markdownCell(text(o.at("file"))) << " | "
           << (o.at("label").is_string() ? markdownCell(text(o["label"])) : "") << " | "
           << (o.at("date").is_string() ? text(o["date"]) : "") << " | "
           << (fieldOf(machine, "cpuModel").is_string() ? markdownCell(text(machine["cpuModel"])) : "") << " | "
           << markdownCell(scoreLine(fieldOf(o, "score"))) << " |\n";
    }
    for (const json& d : comparison.at("differences")) {
        md << "\n- differs: `" << text(d.at("field")) << "`:";
        for (std::size_t i = 0; i < d.at("values").size(); ++i)
            md << (i ? ", " : " ") << markdownCell(shownText(d["values"][i].dump())) << " in "
               << text(results[i].at("name"));
    }
    md << "\n";
    const json pairs = fieldOf(comparison, "pairs");
    for (const json& pair : pairs.is_array() ? pairs : json::array()) {
        md << "\n- " << markdownCell(pairLine(pair));
        if (fieldOf(pair, "framesCompared").is_number() && pair["framesCompared"].get<int>() > 0)
            md << "\n- " << markdownCell(framesLine(pair, results.size()));
        if (pair["sameSetup"] == true)
            md << "\n- " << markdownCell(sameSetupLine(pair));
    }
    md << "\n\n" << ratioLegend;
    for (const json& mesh : comparison.at("meshes")) {
        md << "\n### " << markdownCell(text(mesh.at("name")));
        if (mesh.at("triangles").is_number())
            md << " (" << text(mesh["triangles"]) << " triangles)";
        md << "\n\n| mode | threads | " << base << " tris/s |";
        // Grown along with the heading: three columns for the base, then six per further result. A
        // column added to the heading needs one here and one in the rows as well.
        std::string rule = "|---:|---:|---:|";
        for (std::size_t i = 1; i < results.size(); ++i) {
            const std::string name = text(results[i].at("name"));
            md << " " << name << " tris/s | " << name << " ÷ " << base << " | 95 % | medians | drift | verdict |";
            rule += "---:|---:|---:|---:|---:|---|";
        }
        md << "\n" << rule << "\n";
        for (const json& row : mesh.at("rows")) {
            md << "| " << text(row.at("mode")) << " | " << text(row.at("threadsShown")) << " | "
               << rateCell(row.at("cells")[0]) << " |";
            for (std::size_t i = 1; i < results.size(); ++i) {
                const json& ratio = row["ratios"][i];
                const json drift = fieldOf(ratio, "drift");
                md << " " << rateCell(row["cells"][i]) << " | " << ratioCell(ratio) << " | " << intervalCell(ratio)
                   << " | " << mediansCell(ratio) << " | "
                   << (drift.is_number() && ratio.at("ratio").is_number() ? percent(drift.get<double>()) : "") << " | "
                   << text(ratio.at("verdict")) << " |";
            }
            md << "\n";
        }
    }
    return md.str();
}

double driftAllowance(bool manyThreads, double busyA, double busyB)
{
    // Turns an unrecorded share of -1 into 0, and caps the other end so that the division by 1 -
    // busier below stays away from 0 as long as busiestShare is under 1.
    const double a = std::clamp(busyA, 0.0, busiestShare), b = std::clamp(busyB, 0.0, busiestShare);
    const double busier = std::max(a, b), lessBusy = std::min(a, b);
    if (!manyThreads)
        return oneThreadDrift + oneThreadBusyDrift * busier;
    // Runs on many threads lose the CPU time that other work takes, so the ratio of what was left
    // to each is allowed for too. Shares of 0.10 and 0 give a factor of 1 / 0.9, about 1.11; equal
    // shares give 1 and leave only the drift that grows with the busier run.
    return (1 + manyThreadDrift + manyThreadBusyDrift * busier) * (1 - lessBusy) / (1 - busier) - 1;
}
