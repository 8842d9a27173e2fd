/*
 * Sets up a run of the standard set, gathers its meshes and reports its score. applyStandardSet
 * has to come first: the mesh functions read the trial folder it may set, and printStandardScore
 * takes the last entries of the thread counts and copies it fills in. The meshes stay in the order
 * of standardMeshes throughout, because the reference rates refer to them by index.
 * printStandardScore prints the score for people and returns the same findings as JSON.
 */
#include "tools/bench/standard_run.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "render/render_threads.h"
#include "tools/bench/data_paths.h"
#include "tools/bench/file_hash.h"
#include "tools/bench/provenance.h"
#include "tools/bench/result_file.h"
#include "tools/bench/score_interval.h"
#include "tools/bench/scaling_run.h"
#include "tools/bench/standard_set.h"
#include "tools/command_line.h"
#include "scene/outside_text.h"
#include "version.h"

namespace {
using json = nlohmann::ordered_json;

// The trial's stand-in for every generated mesh: small enough for a test.
constexpr const char* trialSize = "1k";

// The folder doubles as the flag, so there is no second setting that could disagree with it.
bool trial(const Options& o)
{
    return !o.trialFolder.empty();
}

// standardScore gives 0 where there is no score; null keeps a reader of the result from taking
// that for a very slow machine.
json scoreOrNull(double score)
{
    return score > 0 ? json(score) : json();
}
}

void applyStandardSet(Options& o)
{
    // A variable that is set but empty counts as not set. The cache folder moves along with the
    // trial, so its small meshes do not land in the usual cache.
    if (const char* folder = std::getenv("KESTRIX_STANDARD_SET_TRIAL"); folder && *folder) {
        o.trialFolder = folder;
        o.cacheDir = folder;
    }
    o.modes.assign(std::begin(standardModes), std::end(standardModes));
    o.threadCounts.clear();
    for (int count : standardThreads) {
        const int resolved = count == 0 ? availableCpus() : count;
        // With 8 CPUs the counts become 1 and 8; with one CPU both resolve to 1 and it is measured
        // once. Comparing with the last entry is enough to catch this while equal counts stand
        // next to each other, and the count for every CPU stays last, where printStandardScore
        // looks for it.
        if (o.threadCounts.empty() || o.threadCounts.back() != resolved)
            o.threadCounts.push_back(resolved);
    }
    o.threadColumns = true;
    o.rateCopies = {standardRateCopies == 0 ? availableCpus() : standardRateCopies};
    // The first number is a count of frames and the second a time in seconds; the one left at 0 is
    // not the measure used.
    o.length = trial(o) ? RunLength{2, 0} : RunLength{0, standardSeconds};
    // Two rounds are the fewest that still give the score an interval, so a trial goes through
    // that code as well.
    o.repeats = trial(o) ? 2 : standardRounds;
    o.warmups = 0;
    o.split = false;
    o.empty = false;
    // The score's lines alone: the loader's lines of its meshes say nothing of it.
    o.quiet = true;
}

std::vector<std::string> installedStandardMeshes(const Options& o)
{
    std::vector<std::string> paths;
    for (const StandardMesh& mesh : standardMeshes) {
        // Tests the first character: an empty string marks an installed mesh, any other text is a
        // size to generate.
        if (*mesh.generated)
            continue;
        const std::string file = std::string("assets/") + mesh.file;
        // In a trial the file lies directly in the folder, without the assets/ part.
        paths.push_back(trial(o) ? o.trialFolder + "/" + mesh.file : dataFile(file));
    }
    return paths;
}

std::vector<std::string> standardSetMeshes(const Options& o)
{
    // A copy, so that the caller's own list of sizes survives while familyMeshes gets the set's.
    Options family = o;
    family.sizes.clear();
    for (const StandardMesh& mesh : standardMeshes) {
        if (!*mesh.generated)
            continue;
        if (!family.sizes.empty())
            family.sizes += ',';
        // Joined with commas because familyMeshes splits the list again. It returns one path per
        // entry, repeated sizes included, which the merge below counts on.
        family.sizes += trial(o) ? trialSize : mesh.generated;
    }
    const std::vector<std::string> installed = installedStandardMeshes(o);
    const std::vector<std::string> generated = family.sizes.empty() ? std::vector<std::string>() : familyMeshes(family);
    std::vector<std::string> paths;
    // Two cursors merge the lists back into the set's order: sample.asc takes the first installed
    // path and family-1m.asc the first generated one. Both lists must keep one path for each mesh
    // of their kind, or the cursors slip.
    std::size_t nextInstalled = 0, nextGenerated = 0;
    for (const StandardMesh& mesh : standardMeshes) {
        paths.push_back(*mesh.generated ? generated[nextGenerated++] : installed[nextInstalled++]);
        // A score of other bytes would compare with nothing. The generated
        // meshes are checked as they are made (tools/mesh_family.h).
        if (trial(o) || *mesh.generated)
            continue;
        // The comparison is by text, and a file that cannot be read has no digest, so it is
        // refused like one with other bytes.
        if (const std::optional<std::string> sha256 = sha256OfFile(paths.back()); sha256 != mesh.sha256) {
            std::fprintf(stderr, "kestrix-bench: %s is not the standard set's %s: its SHA-256 is %s, not %s\n",
                         shownText(paths.back()).c_str(), mesh.file, sha256.value_or("(unreadable)").c_str(),
                         mesh.sha256);
            std::exit(1);
        }
    }
    return paths;
}

// Needs the options as applyStandardSet left them: an empty list of thread counts or copies has no
// last entry to read.
json printStandardScore(const json& meshes, const Options& o, const json& machine, const json& conditions)
{
    const int allThreads = o.threadCounts.back(), allCopies = o.rateCopies.back();
    // Left without values here, since standardSetRates writes every element.
    double rates[standardRows];
    standardSetRates(meshes, allThreads, allCopies, rates);
    const StandardScore score = standardScore(rates);
    // This supplies the range and the scores of the passes; the score printed and returned comes
    // from standardScore above. When a row is missing it has no bounds, and the range is left out.
    const ScoreInterval interval = scoreInterval(meshes, allThreads, allCopies);
    const std::vector<std::string> reasons = notComparableReasons(machine, conditions);

    char head[256];
    std::snprintf(head, sizeof head,
                  "%sscore of the standard set %d, kestrix %s: %g for the reference machine, threads 1 and %d, "
                  "and the rate of %d copies",
                  trial(o) ? "trial " : "", standardSetRevision, kestrixVersion, scoreScale, allThreads, allCopies);
    std::printf("\n%s\n", PlainHelp::wrapped(head, 0, 0).c_str());
    std::printf("%4s %8s\n", "mode", "score");
    json modes = json::array();
    for (std::size_t m = 0; m < std::size(standardModes); ++m) {
        // A mode that stopped does not take the others along: they keep their own scores although
        // the run as a whole has none.
        if (score.modes[m] > 0)
            std::printf("%4d %8.0f\n", standardModes[m], score.modes[m]);
        else
            std::printf("%4d %8s\n", standardModes[m], "stopped");
        modes.push_back({{"mode", standardModes[m]}, {"score", scoreOrNull(score.modes[m])}});
    }
    const std::string label = o.label.empty() ? "" : " (" + shownText(o.label) + ")";
    // Stays empty without an interval, so the lines below can print it regardless. With bounds it
    // reads like ", 95 % 951-1051".
    char range[64] = "";
    if (interval.bounded)
        std::snprintf(range, sizeof range, ", 95 %% %.0f-%.0f", interval.lower, interval.upper);
    std::string why;
    for (const std::string& reason : reasons)
        why += (why.empty() ? "" : "; ") + reason;
    // The order matters: a trial is caught first, so even a complete one is never printed as a
    // score to quote. Next come a score that compares, then one with reasons against it, and last
    // a run without a score.
    if (trial(o))
        std::printf("\ntrial score %.0f: a trial of the set on small meshes, which compares with nothing\n",
                    score.overall);
    else if (score.overall > 0 && reasons.empty())
        std::printf(
            "\nkestrix-bench %s score %.0f%s%s\nQuote the score with the version and the label: only scores\n"
            "of one version compare.\n",
            kestrixVersion, score.overall, range, label.c_str());
    else if (score.overall > 0)
        std::printf("\nscore %.0f%s%s, not comparable: %s\n", score.overall, range, label.c_str(), why.c_str());
    else
        std::printf("\nno score: a mode stopped\n");
    // These are the reasons of machine and conditions alone. A trial or a stopped run can
    // therefore have "comparable" false with this list empty, and a reader has to look at "trial"
    // and "overall" as well.
    json notComparable = json::array();
    for (const std::string& reason : reasons)
        notComparable.push_back(reason);
    return {{"standardSet", standardSetRevision},
            {"version", kestrixVersion},
            {"scale", scoreScale},
            {"trial", trial(o)},
            {"overall", scoreOrNull(score.overall)},
            {"ci95", interval.bounded ? json::array({interval.lower, interval.upper}) : json()},
            {"roundScores", interval.rounds},
            {"comparable", !trial(o) && score.overall > 0 && reasons.empty()},
            {"notComparable", notComparable},
            {"modes", modes}};
}
