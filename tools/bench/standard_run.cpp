#include "tools/bench/standard_run.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "render/render_threads.h"
#include "tools/bench/data_paths.h"
#include "tools/bench/result_file.h"
#include "tools/bench/scaling_run.h"
#include "tools/bench/standard_set.h"
#include "scene/outside_text.h"
#include "version.h"

namespace {
using json = nlohmann::ordered_json;

// The trial's stand-in for every generated mesh: small enough for a test.
constexpr const char* trialSize = "1k";

bool trial(const Options& o)
{
    return !o.trialFolder.empty();
}

// The rate of a row of the set in one mesh of the result: a speed row of
// count threads, or the rate of count copies; 0 where it is missing or stopped.
double rowRate(const json& mesh, int mode, int count, bool rate)
{
    const json rows = fieldOf(mesh, rate ? "rates" : "results");
    if (!rows.is_array())
        return 0;
    for (const json& r : rows) {
        if (fieldOf(r, "mode") == mode && fieldOf(r, rate ? "copies" : "threads") == count &&
            fieldOf(r, "failure").is_null() && fieldOf(r, "trianglesPerSecond").is_number())
            return r["trianglesPerSecond"].get<double>();
    }
    return 0;
}

json scoreOrNull(double score)
{
    return score > 0 ? json(score) : json();
}
}

void applyStandardSet(Options& o)
{
    if (const char* folder = std::getenv("KESTRIX_STANDARD_SET_TRIAL"); folder && *folder) {
        o.trialFolder = folder;
        o.cacheDir = folder;
    }
    o.modes.assign(std::begin(standardModes), std::end(standardModes));
    o.threadCounts.clear();
    for (int count : standardThreads) {
        const int resolved = count == 0 ? availableCpus() : count;
        if (o.threadCounts.empty() || o.threadCounts.back() != resolved)
            o.threadCounts.push_back(resolved);
    }
    o.threadColumns = true;
    o.rateCopies = {standardRateCopies == 0 ? availableCpus() : standardRateCopies};
    o.length = trial(o) ? RunLength{2, 0} : RunLength{0, standardSeconds};
    o.repeats = trial(o) ? 2 : standardRounds;
    o.warmups = 0;
    o.split = false;
    o.empty = false;
}

std::vector<std::string> installedStandardMeshes(const Options& o)
{
    std::vector<std::string> paths;
    for (const StandardMesh& mesh : standardMeshes) {
        if (*mesh.generated)
            continue;
        const std::string file = std::string("assets/") + mesh.file;
        paths.push_back(trial(o) ? o.trialFolder + "/" + mesh.file : dataFile(file));
    }
    return paths;
}

std::vector<std::string> standardSetMeshes(const Options& o)
{
    Options family = o;
    family.sizes.clear();
    for (const StandardMesh& mesh : standardMeshes) {
        if (!*mesh.generated)
            continue;
        if (!family.sizes.empty())
            family.sizes += ',';
        family.sizes += trial(o) ? trialSize : mesh.generated;
    }
    const std::vector<std::string> installed = installedStandardMeshes(o);
    const std::vector<std::string> generated = family.sizes.empty() ? std::vector<std::string>() : familyMeshes(family);
    std::vector<std::string> paths;
    std::size_t nextInstalled = 0, nextGenerated = 0;
    for (const StandardMesh& mesh : standardMeshes)
        paths.push_back(*mesh.generated ? generated[nextGenerated++] : installed[nextInstalled++]);
    return paths;
}

json printStandardScore(const json& meshes, const Options& o)
{
    const int allThreads = o.threadCounts.back();
    double rates[standardRows] = {};
    for (std::size_t i = 0; i < standardRows; ++i) {
        const ReferenceRate& row = referenceRates[i];
        const int count = row.threads != 0 ? row.threads : row.rate ? o.rateCopies.back() : allThreads;
        if (std::size_t(row.mesh) < meshes.size())
            rates[i] = rowRate(meshes[row.mesh], row.mode, count, row.rate);
    }
    const StandardScore score = standardScore(rates);

    std::printf(
        "\n%sscore of the standard set %d, kestrix %s: %g for the reference machine, "
        "threads 1 and %d, and the rate of %d copies\n",
        trial(o) ? "trial " : "", standardSetRevision, kestrixVersion, scoreScale, allThreads, o.rateCopies.back());
    std::printf("%4s %8s\n", "mode", "score");
    json modes = json::array();
    for (std::size_t m = 0; m < std::size(standardModes); ++m) {
        if (score.modes[m] > 0)
            std::printf("%4d %8.0f\n", standardModes[m], score.modes[m]);
        else
            std::printf("%4d %8s\n", standardModes[m], "stopped");
        modes.push_back({{"mode", standardModes[m]}, {"score", scoreOrNull(score.modes[m])}});
    }
    const std::string label = o.label.empty() ? "" : " (" + shownText(o.label) + ")";
    if (trial(o))
        std::printf("\ntrial score %.0f: a trial of the set on small meshes, which compares with nothing\n",
                    score.overall);
    else if (score.overall > 0)
        std::printf(
            "\nkestrix-bench %s score %.0f%s\nQuote the score with the version and the label: only scores "
            "of one version compare.\n",
            kestrixVersion, score.overall, label.c_str());
    else
        std::printf("\nno score: a mode stopped\n");
    return {{"standardSet", standardSetRevision},
            {"version", kestrixVersion},
            {"scale", scoreScale},
            {"trial", trial(o)},
            {"overall", scoreOrNull(score.overall)},
            {"modes", modes}};
}
