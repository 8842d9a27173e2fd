// The page's "Run the benchmark": the standard set (tools/bench/standard_set.h)
// as kestrix-bench runs it, with its code for a mode's measurement, its rounds
// and their statistics, and a result in its schema, which
// `kestrix-bench --compare` sets beside a native one. The browser calls one
// step at a time, a mesh made or loaded or one mode measured, so that the
// page shows the progress and the frames between the steps. The rate's
// copies are workers of the page's, each with an instance of the one-thread
// module of its own (page_copy.cpp): at a step of copies the page draws them
// and hands their figures back, which are summed and made rows here as
// kestrix-bench sums its forked copies'.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "display/frame.h"
#include "display/video.h"
#include "raster/cpu_path.h"
#include "render/frame_team.h"
#include "render/render_threads.h"
#include "scene/object.h"
#include "tools/bench/bench_run.h"
#include "tools/bench/bench_table.h"
#include "tools/bench/file_hash.h"
#include "tools/bench/rate_rows.h"
#include "tools/bench/result_file.h"
#include "tools/bench/score_interval.h"
#include "tools/bench/standard_set.h"
#include "tools/mesh_family.h"
#include "version.h"

namespace {
using json = nlohmann::ordered_json;

// The bundled meshes are in the module's file system; a generated one is
// made beside them, and taken away again once loaded.
const std::string meshFolder = "/meshes/";

// One step of the run: a mesh made or loaded, one mode at one thread count
// in one round, a mesh's rows summed up, one mode drawn by copies at once in
// one round, or a mesh's rate rows summed up.
struct Step {
    enum Kind { load, measure, finish, copies, finishCopies } kind;
    std::size_t mesh = 0;
    int round = 0;
    std::size_t mode = 0;   // index into standardModes
    std::size_t count = 0;  // index into the run's counts, or for copies: 0 one copy alone, 1 all of them
};

struct BenchmarkRun {
    double seconds = standardSeconds;
    std::vector<int> counts;  // 1, then the page's threads where there are more
    std::vector<std::unique_ptr<RenderThreads>> pools;
    // The mesh being drawn, and its frames on each pool.
    std::unique_ptr<Object> object;
    std::vector<std::unique_ptr<FrameTeam>> teams;
    std::vector<Step> steps;
    std::size_t next = 0;
    std::vector<std::vector<ModeFigures>> rounds;  // of the mesh being drawn, per mode and count
    // The rate: copies at once, one for each of the page's CPUs; 0 where the
    // page cannot draw them, and notMeasured says why.
    int copies = 0;
    std::string notMeasured;
    std::vector<std::string> fewerCopies;          // the meshes whose rate was drawn by fewer copies than CPUs, and why
    std::vector<std::string> oneThreadFrames;      // each mode's one-thread frame digest, every copy's to equal
    std::vector<RateRow> rateRows;                 // of the mesh being drawn, per mode
    RateFigures alone;                             // one copy alone, in this round and mode
    nlohmann::ordered_json asked;                  // the copies the page is to draw now
    std::optional<nlohmann::ordered_json> answer;  // and their figures once it has
    json result;
    std::string progress;
    std::string failure;
    std::string summary;
    std::string text;
    double startMilliseconds = 0;
};
std::optional<BenchmarkRun> bench;

bool trial()
{
    return bench->seconds != standardSeconds;
}

std::string meshPath(std::size_t mesh)
{
    return meshFolder + standardMeshes[mesh].file;
}

std::string stemOf(std::size_t mesh)
{
    std::string name = standardMeshes[mesh].file;
    return name.substr(0, name.size() - 4);
}

json buildFields()
{
    return {{"version", kestrixVersion},
            {"sourceCommit", *KESTRIX_SOURCE_COMMIT ? json(KESTRIX_SOURCE_COMMIT) : json()},
            {"compiler", KESTRIX_COMPILER},
            {"flags", KESTRIX_CXX_FLAGS},
            {"buildType", KESTRIX_BUILD_TYPE}};
}

// Makes a generated mesh into the file system, checking its digest; false with the reason in the run's failure.
bool makeMesh(std::size_t mesh)
{
    const StandardMesh& standard = standardMeshes[mesh];
    const std::string path = meshPath(mesh);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        bench->failure = "cannot write " + path;
        return false;
    }
    std::string error;
    const bool made = makeFamilyMesh(
        *familySizeTriangles(standard.generated),
        [out](std::string_view piece) { return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size(); },
        error);
    if (std::fclose(out) != 0 || !made) {
        bench->failure = "cannot make " + std::string(standard.file) + ": " + (made ? "not written" : error);
        return false;
    }
    return true;
}

bool loadMesh(std::size_t mesh)
{
    const StandardMesh& standard = standardMeshes[mesh];
    const std::string path = meshPath(mesh);
    // The mesh before goes first, so that the large one never shares the memory with it.
    bench->teams.clear();
    bench->object.reset();
    if (*standard.generated && !makeMesh(mesh))
        return false;
    const std::string sha256 = sha256OfFile(path).value_or("");
    if (sha256 != standard.sha256) {
        bench->failure = std::string(standard.file) + " is not the standard set's: its SHA-256 is " + sha256 +
                         ", not " + standard.sha256;
        return false;
    }
    try {
        bench->object = std::make_unique<Object>();
        bench->object->loadAsc(path.c_str(), 1.0f);
        bench->object->computeNormals();
        for (const std::unique_ptr<RenderThreads>& pool : bench->pools)
            bench->teams.push_back(std::make_unique<FrameTeam>(*bench->object, *pool));
    } catch (const RendererException& failure) {
        bench->failure = failure.message ? failure.message : "";
        return false;
    } catch (const std::bad_alloc&) {
        bench->failure = "Not enough memory for " + std::string(standard.file);
        return false;
    }
    // Its memory is the Object's now; the copies read the file where the page has them.
    if (*standard.generated && bench->copies == 0)
        std::remove(path.c_str());
    for (const std::unique_ptr<FrameTeam>& team : bench->teams)
        if (const std::string failure = team->start(); !failure.empty()) {
            bench->failure = failure;
            return false;
        }
    const Object& drawn = *bench->object;
    json& entry = bench->result["meshes"].emplace_back();
    entry = {{"path", path},
             {"name", stemOf(mesh)},
             {"pictures", stemOf(mesh)},
             {"sha256", sha256},
             {"triangles", drawn.triangleCount},
             {"vertices", drawn.vertexCount},
             {"failure", nullptr}};
    bench->rounds.assign(std::size(standardModes) * bench->counts.size(), {});
    return true;
}

void measure(const Step& step)
{
    const int mode = standardModes[step.mode];
    FrameTeam& team = *bench->teams[step.count];
    Object& drawn = *bench->object;
    const bool last = step.round + 1 == standardRounds;
    std::string frameSha256;
    ModeFigures figures = measureMode(
        drawn, mode, ViewerPath::start, RunLength{0, bench->seconds}, false, team,
        [&] {
            if (last)
                frameSha256 = shownFrameSha256(drawn, mode);
        },
        [] {});
    figures.threadsDrawing = threadsDrawing(drawn, mode, team.threads.count());
    figures.frameSha256 = frameSha256;
    bench->rounds[step.mode * bench->counts.size() + step.count].push_back(figures);
    // The frame on the page, in its mode's colours.
    setShownPalette(drawn, mode);
    showPalette();
    presentFrame();
}

void finishMesh()
{
    std::vector<ModeFigures> results;
    for (const std::vector<ModeFigures>& r : bench->rounds)
        results.push_back(medianRound(r));
    const std::vector<double> speedups = speedupsOver(results);
    json rows = json::array();
    for (std::size_t k = 0; k < results.size(); ++k)
        rows.push_back(resultFields(results[k], bench->rounds[k], speedups[k]));
    bench->result["meshes"].back()["results"] = rows;
    // The copies draw their own meshes: this one's memory goes back, and the
    // digest of each mode's one-thread frame is kept for them.
    bench->oneThreadFrames.clear();
    for (std::size_t m = 0; m < std::size(standardModes); ++m)
        bench->oneThreadFrames.push_back(results[m * bench->counts.size()].frameSha256);
    bench->teams.clear();
    bench->object.reset();
    bench->rateRows.assign(std::size(standardModes), {});
}

// What the page is to draw at a step of copies, as JSON: the mesh's file in
// the module's file system and its name, the mode, the copies and the length.
nlohmann::ordered_json askedCopies(const Step& step)
{
    const int copies = step.count == 0 ? 1 : bench->copies;
    return {{"path", meshPath(step.mesh)},
            {"name", standardMeshes[step.mesh].file},
            {"mode", standardModes[step.mode]},
            {"copies", copies},
            {"seconds", bench->seconds}};
}

// The page's answer for the copies of a step: whether they were started
// together, and each copy's figures, or why it has none.
void drewCopies(const Step& step, const json& answer)
{
    RateFigures f;
    f.mode = standardModes[step.mode];
    f.copies = step.count == 0 ? 1 : bench->copies;
    // Copies that could not load the mesh leave the others to draw it.
    const json fewer = fieldOf(answer, "fewer");
    if (fewer.is_string() && !fewer.get<std::string>().empty()) {
        f.copies = int(fieldOf(answer, "copies").size());
        if (std::find(bench->fewerCopies.begin(), bench->fewerCopies.end(), fewer) == bench->fewerCopies.end())
            bench->fewerCopies.push_back(fewer);
    }
    f.frameSha256 = bench->oneThreadFrames[step.mode];
    f.loadAverage = -1;
    const json each = fieldOf(answer, "copies");
    for (const json& c : each.is_array() ? each : json::array()) {
        CopyFigures& copy = f.each.emplace_back();
        const auto number = [&](const char* key) {
            const json v = fieldOf(c, key);
            return v.is_number() ? v.get<double>() : 0.0;
        };
        const json failure = fieldOf(c, "failure");
        copy.failure = failure.is_string() ? failure.get<std::string>() : "";
        copy.frames = std::int64_t(number("frames"));
        copy.seconds = number("seconds");
        copy.trianglesPerSecond = number("trianglesPerSecond");
        copy.allocations = std::uint64_t(number("allocations"));
        const json sha256 = fieldOf(c, "frameSha256");
        copy.frameSha256 = sha256.is_string() ? sha256.get<std::string>() : "";
        copy.privateBytes = std::int64_t(number("privateBytes"));
        copy.readyAtBegin = int(number("readyAtBegin"));
        copy.doneAtStop = int(number("doneAtStop"));
        copy.cpuShare = -1;  // a browser does not tell a worker's CPU time
        copy.beginNanoseconds = std::int64_t(number("beginNanoseconds"));
        copy.endNanoseconds = std::int64_t(number("endNanoseconds"));
        copy.processFailed = fieldOf(c, "lost") == true;
        f.processFailed = f.processFailed || copy.processFailed;
    }
    if (f.each.size() != std::size_t(f.copies))
        f.failure = "the page drew " + std::to_string(f.each.size()) + " copies, not " + std::to_string(f.copies);
    sumCopies(f, fieldOf(answer, "started") == true);
    if (step.count == 0)
        bench->alone = f;
    // With one CPU the one copy alone is the row; else the row is of every CPU's copies, beside it.
    if (step.count == 1 || bench->copies == 1) {
        RateRow& row = bench->rateRows[step.mode];
        row.rounds.push_back(f);
        row.oneCopyRounds.push_back(bench->alone.failure.empty() ? bench->alone.trianglesPerSecond : 0.0);
    }
}

void finishCopies(const Step& step)
{
    for (RateRow& row : bench->rateRows)
        finishRateRow(row);
    bench->result["meshes"].back()["rates"] = rateFields(bench->rateRows);
    if (*standardMeshes[step.mesh].generated)
        std::remove(meshPath(step.mesh).c_str());
}

json scoreOrNull(double score)
{
    return score > 0 ? json(score) : json();
}

// The result's score, as kestrix-bench records it, and the line the page shows.
void score()
{
    const json& meshes = bench->result["meshes"];
    const int all = bench->counts.back();
    double rates[standardRows];
    standardSetRates(meshes, all, bench->copies, rates);
    // Without its copies, or with fewer than CPUs, the run scores its speed
    // rows alone, and compares with no other score.
    const bool withRates = bench->copies > 0 && bench->fewerCopies.empty();
    const StandardScore score = standardScore(rates, withRates);
    const ScoreInterval interval = scoreInterval(meshes, all, withRates ? bench->copies : 0);
    json modes = json::array();
    for (std::size_t m = 0; m < std::size(standardModes); ++m)
        modes.push_back({{"mode", standardModes[m]}, {"score", scoreOrNull(score.modes[m])}});
    json notComparable = json::array();
    if (bench->copies == 0)
        notComparable.push_back("its rate rows were not measured: " + bench->notMeasured);
    for (const std::string& fewer : bench->fewerCopies)
        notComparable.push_back("its rate rows are of fewer copies than CPUs: " + fewer);
    for (const std::string& reason :
         notComparableReasons(fieldOf(bench->result, "machine"), fieldOf(bench->result, "conditions")))
        notComparable.push_back(reason);
    bench->result["score"] = {{"standardSet", standardSetRevision},
                              {"version", kestrixVersion},
                              {"scale", scoreScale},
                              {"trial", trial()},
                              {"overall", scoreOrNull(score.overall)},
                              {"ci95", interval.bounded ? json::array({interval.lower, interval.upper}) : json()},
                              {"roundScores", interval.rounds},
                              {"comparable", !trial() && score.overall > 0 && notComparable.empty()},
                              {"notComparable", notComparable},
                              {"modes", modes}};
    char line[600];
    if (trial())
        std::snprintf(line, sizeof line,
                      "trial score %.0f: %g s per mode instead of the set's %g s, which compares with nothing",
                      score.overall, bench->seconds, standardSeconds);
    else if (score.overall > 0 && !withRates)
        std::snprintf(line, sizeof line,
                      "kestrix %s score %.0f in this browser (standard set %d, threads 1 and %d), of its speed rows "
                      "alone, which compares with no other score: %s",
                      kestrixVersion, score.overall, standardSetRevision, all,
                      notComparable[0].get<std::string>().c_str());
    else if (score.overall > 0)
        std::snprintf(line, sizeof line,
                      "kestrix %s score %.0f in this browser (standard set %d, threads 1 and %d, and the rate of %d "
                      "copies). It compares with the scores of kestrix-bench %s, native or in a browser: the "
                      "reference machine scores %g natively.",
                      kestrixVersion, score.overall, standardSetRevision, all, bench->copies, kestrixVersion,
                      scoreScale);
    else
        std::snprintf(line, sizeof line, "no score: a mode stopped");
    bench->summary = line;
}

std::string describe(const Step& step)
{
    const std::string mesh = stemOf(step.mesh);
    if (step.kind == Step::load)
        return (*standardMeshes[step.mesh].generated ? "making and loading " : "loading ") + mesh;
    if (step.kind == Step::finish || step.kind == Step::finishCopies)
        return mesh + " done";
    if (step.kind == Step::copies) {
        const int copies = step.count == 0 ? 1 : bench->copies;
        return mesh + " mode " + std::to_string(standardModes[step.mode]) + ", " + std::to_string(copies) +
               (copies == 1 ? " copy" : " copies at once") + ", round " + std::to_string(step.round + 1) + " of " +
               std::to_string(standardRounds);
    }
    const int count = bench->counts[step.count];
    return mesh + " mode " + std::to_string(standardModes[step.mode]) + ", " + std::to_string(count) +
           (count == 1 ? " thread" : " threads") + ", round " + std::to_string(step.round + 1) + " of " +
           std::to_string(standardRounds);
}
}

// Starts a run of the set, in place of any going on: seconds per mode (the
// set's own length, or a shorter trial's), on one thread and on threads
// (the page's, 1 where it has no others), and as the rate of copies at once
// (0 where the page cannot draw them: the head's notMeasured says why), with
// the result's head as the page knows it (date, commandLine and machine, as
// JSON). 0, or -1 where the head is no JSON object or the threads cannot be had.
extern "C" EMSCRIPTEN_KEEPALIVE int benchmarkStart(double seconds, int threads, int copies, const char* head)
{
    bench.reset();
    bench.emplace();
    bench->seconds = seconds > 0 ? seconds : standardSeconds;
    bench->copies = std::max(copies, 0);
    bench->counts = {1};
    if (threads > 1)
        bench->counts.push_back(threads);
    try {
        for (int count : bench->counts)
            bench->pools.push_back(std::make_unique<RenderThreads>(count));
    } catch (const std::exception&) {
        bench->failure = "the drawing threads cannot be had";
        return -1;
    }
    const json given = json::parse(head, nullptr, false);
    if (!given.is_object()) {
        bench->failure = "the result's head is no JSON object";
        return -1;
    }
    const json notMeasured = fieldOf(given, "notMeasured");
    bench->notMeasured = notMeasured.is_string() ? notMeasured.get<std::string>() : "the page drew no copies";
    std::vector<int> modes(std::begin(standardModes), std::end(standardModes));
    bench->result = {{"schema", resultSchema},
                     {"tool", "kestrix-bench"},
                     {"label", fieldOf(given, "label")},
                     {"date", fieldOf(given, "date")},
                     {"commandLine", fieldOf(given, "commandLine")},
                     {"machine", fieldOf(given, "machine")},
                     {"build", buildFields()},
                     {"options",
                      {{"frames", nullptr},
                       {"seconds", bench->seconds},
                       {"path", "start"},
                       {"threads", bench->counts},
                       {"modes", modes},
                       {"rounds", standardRounds},
                       {"warmupRounds", 0},
                       {"split", false},
                       {"scaling", false},
                       {"standardSet", standardSetRevision}}},
                     {"frameWidth", frameWidth},
                     {"frameHeight", frameHeight},
                     {"meshes", json::array()}};
    if (bench->copies > 0)
        bench->result["options"]["rate"] = {bench->copies};
    // The kernels' instruction set, as the build the page took gives it.
    if (bench->result["machine"].is_object())
        bench->result["machine"]["cpuPath"] = cpuPathName(activeCpuPath());
    // As kestrix-bench runs each mesh: in rounds over the modes, the counts
    // of one mode one after the other.
    for (std::size_t mesh = 0; mesh < std::size(standardMeshes); ++mesh) {
        bench->steps.push_back({Step::load, mesh});
        for (int round = 0; round < standardRounds; ++round)
            for (std::size_t mode = 0; mode < std::size(standardModes); ++mode)
                for (std::size_t count = 0; count < bench->counts.size(); ++count)
                    bench->steps.push_back({Step::measure, mesh, round, mode, count});
        bench->steps.push_back({Step::finish, mesh});
        // Then the rate, as kestrix-bench draws it after the speed rows: in
        // each round and mode one copy alone, then all of them.
        if (bench->copies == 0)
            continue;
        for (int round = 0; round < standardRounds; ++round)
            for (std::size_t mode = 0; mode < std::size(standardModes); ++mode)
                for (std::size_t all = 0; all < (bench->copies > 1 ? 2u : 1u); ++all)
                    bench->steps.push_back({Step::copies, mesh, round, mode, all});
        bench->steps.push_back({Step::finishCopies, mesh});
    }
    bench->progress = "0 of " + std::to_string(bench->steps.size()) + ": " + describe(bench->steps.front());
    bench->startMilliseconds = emscripten_get_now();
    return 0;
}

// The next step of the run: 1 while steps are left, 0 when the run ended
// with its result, -1 when it stopped (benchmarkFailure says why), 2 when the
// page is to draw copies (benchmarkAsked) and answer with benchmarkCopies
// before the next step.
extern "C" EMSCRIPTEN_KEEPALIVE int benchmarkStep()
{
    if (!bench || !bench->failure.empty()) {
        if (bench)
            bench->teams.clear();
        bench->pools.clear();
        return -1;
    }
    if (bench->next == bench->steps.size())
        return 0;
    const Step step = bench->steps[bench->next];
    switch (step.kind) {
    case Step::load:
        if (!loadMesh(step.mesh)) {
            bench->teams.clear();
            bench->pools.clear();
            return -1;
        }
        break;
    case Step::measure: measure(step); break;
    case Step::finish: finishMesh(); break;
    case Step::copies:
        if (!bench->answer) {
            bench->asked = askedCopies(step);
            return 2;
        }
        drewCopies(step, *bench->answer);
        bench->answer.reset();
        break;
    case Step::finishCopies: finishCopies(step); break;
    }
    ++bench->next;
    const std::size_t total = bench->steps.size();
    if (bench->next < total) {
        bench->progress =
            std::to_string(bench->next) + " of " + std::to_string(total) + ": " + describe(bench->steps[bench->next]);
        return 1;
    }
    // What a browser can tell of the run's conditions: its length, not what
    // else the machine did meanwhile.
    bench->result["conditions"] = {{"wallSeconds", (emscripten_get_now() - bench->startMilliseconds) / 1000},
                                   {"ownCpuSeconds", nullptr},
                                   {"otherCpuShare", nullptr},
                                   {"loadStart", nullptr},
                                   {"loadEnd", nullptr}};
    score();
    bench->teams.clear();
    bench->pools.clear();  // their threads go back to the page
    bench->progress = std::to_string(total) + " of " + std::to_string(total) + ": done";
    bench->text = bench->result.dump(2) + "\n";
    return 0;
}

// The copies the page is to draw, as JSON: path and name of the mesh's file in
// the module's file system, mode, copies and seconds.
extern "C" EMSCRIPTEN_KEEPALIVE const char* benchmarkAsked()
{
    static std::string text;
    text = bench ? bench->asked.dump() : "";
    return text.c_str();
}

// The page's answer for the copies it was asked to draw, as JSON: started
// (whether they were started together) and copies, each copy's figures as
// page_copy.cpp gives them, or its failure (and lost, where its worker
// ended). The next benchmarkStep takes it.
extern "C" EMSCRIPTEN_KEEPALIVE void benchmarkCopies(const char* answer)
{
    if (bench)
        bench->answer = json::parse(answer, nullptr, false);
}

// Ends the run going on, if any, and lets its drawing threads go.
extern "C" EMSCRIPTEN_KEEPALIVE void benchmarkStop()
{
    bench.reset();
}

// What the run does next, as "12 of 144: sample mode 5, 1 thread, round 1 of 5".
extern "C" EMSCRIPTEN_KEEPALIVE const char* benchmarkProgress()
{
    return bench ? bench->progress.c_str() : "";
}

// Why the run stopped; empty while it goes on or after it ended well.
extern "C" EMSCRIPTEN_KEEPALIVE const char* benchmarkFailure()
{
    return bench ? bench->failure.c_str() : "";
}

// The score line of the run that ended, with what it compares with.
extern "C" EMSCRIPTEN_KEEPALIVE const char* benchmarkSummary()
{
    return bench ? bench->summary.c_str() : "";
}

// The result of the run that ended, as kestrix-bench --json writes it; empty before the end.
extern "C" EMSCRIPTEN_KEEPALIVE const char* benchmarkResult()
{
    return bench ? bench->text.c_str() : "";
}
