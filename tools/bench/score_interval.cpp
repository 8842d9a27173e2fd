/*
 * Finds the standard set's rows in a result and works out a score, its interval and the reasons
 * against comparing it. standardSetRow does the lookup for both standardSetRates and
 * scoreInterval, and the arrays they fill follow the order of referenceRates, as standardScore
 * expects. scoreInterval scores the medians first, then scores each pass the same way and takes
 * the width of the interval from how those scores scatter. notComparableReasons stands apart and
 * reads just the machine and the conditions.
 */
#include "tools/bench/score_interval.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/bench/result_file.h"
#include "tools/bench/standard_set.h"
#include "tools/bench/statistics.h"

using json = nlohmann::ordered_json;

// The pointer leads into mesh itself, so it holds only while the caller keeps that JSON alive and
// unchanged.
const json* standardSetRow(const json& mesh, const ReferenceRate& reference, int allThreads, int allCopies)
{
    const char* list = reference.rate ? "rates" : "results";
    if (!mesh.is_object() || !mesh.contains(list) || !mesh[list].is_array())
        return nullptr;
    // Turns the set's 0 into the run's own count: with allCopies 8, the row {1, 0, 0, 1600e6,
    // true} looks in "rates" for mode 0 with 8 copies. With allThreads 1, the one-thread row and
    // the every-CPU row find the same result.
    const int count = reference.threads != 0 ? reference.threads : reference.rate ? allCopies : allThreads;
    for (const json& r : mesh[list]) {
        if (fieldOf(r, "mode") == reference.mode && fieldOf(r, reference.rate ? "copies" : "threads") == count &&
            fieldOf(r, "failure").is_null() && fieldOf(r, "trianglesPerSecond").is_number())
            return &r;
    }
    return nullptr;
}

void standardSetRates(const json& meshes, int allThreads, int allCopies, double (&rates)[standardRows])
{
    for (std::size_t i = 0; i < standardRows; ++i) {
        const ReferenceRate& reference = referenceRates[i];
        // The type and the size are checked before indexing, so a result with fewer meshes than
        // the set gives 0 for the rows it lacks.
        const json* row = meshes.is_array() && std::size_t(reference.mesh) < meshes.size()
                              ? standardSetRow(meshes[std::size_t(reference.mesh)], reference, allThreads, allCopies)
                              : nullptr;
        // standardSetRow has made sure that the field is there and is a number, which indexing
        // constant JSON and the conversion both rely on.
        rates[i] = row ? (*row)["trianglesPerSecond"].get<double>() : 0;
    }
}

ScoreInterval scoreInterval(const json& meshes, int allThreads, int allCopies)
{
    ScoreInterval score;
    if (!meshes.is_array())
        return score;
    const bool withRateRows = allCopies > 0;
    // A null entry marks a rate row left out on purpose; a row that is missing ends the function
    // below instead.
    const json* rows[standardRows] = {};
    double medians[standardRows] = {};
    // Starts at the largest value so that the first row found sets it; it ends as the rounds of
    // the shortest row, and every pass below that index exists in all the rows used.
    std::size_t passes = SIZE_MAX;
    for (std::size_t i = 0; i < standardRows; ++i) {
        const ReferenceRate& reference = referenceRates[i];
        if (reference.rate && !withRateRows)
            continue;
        if (std::size_t(reference.mesh) >= meshes.size())
            return score;
        rows[i] = standardSetRow(meshes[std::size_t(reference.mesh)], reference, allThreads, allCopies);
        if (!rows[i])
            return score;
        medians[i] = (*rows[i])["trianglesPerSecond"].get<double>();
        const json rounds = fieldOf(*rows[i], "trianglesPerSecondRounds");
        // A row without a list of rounds brings this to 0: the score of the medians stands, but it
        // gets no interval.
        passes = std::min(passes, rounds.is_array() ? rounds.size() : 0);
    }
    score.overall = standardScore(medians, withRateRows).overall;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        double rates[standardRows] = {};
        for (std::size_t i = 0; i < standardRows; ++i) {
            if (!rows[i])
                continue;
            const json& v = (*rows[i])["trianglesPerSecondRounds"][pass];
            // A round that is no number becomes 0, which leaves the pass without an overall score,
            // and the test below drops the whole pass. That test also keeps the logarithms finite.
            rates[i] = v.is_number() ? v.get<double>() : 0;
        }
        const double overall = standardScore(rates, withRateRows).overall;
        if (overall > 0)
            score.rounds.push_back(overall);
    }
    std::vector<double> logs;
    for (double s : score.rounds)
        logs.push_back(std::log(s));
    const Spread spread = spreadOf(logs);
    if (spread.bounded && score.overall > 0) {
        score.bounded = true;
        // Just the half width is taken from the logarithms, not their centre. With a half width of
        // 0.05 and a score of 1000, the interval runs from 951 to 1051: the same factor either
        // way, not the same distance.
        const double half = (spread.upper - spread.lower) / 2;
        score.lower = score.overall * std::exp(-half);
        score.upper = score.overall * std::exp(half);
    }
    return score;
}

std::vector<std::string> notComparableReasons(const nlohmann::ordered_json& machine,
                                              const nlohmann::ordered_json& conditions)
{
    std::vector<std::string> reasons;
    // -1 stands for a value not recorded, which keeps it apart from a true 0, such as a share of 0
    // for an undisturbed run.
    const auto number = [](const nlohmann::ordered_json& object, const char* key) {
        return object.is_object() && object.contains(key) && object[key].is_number() ? object[key].get<double>() : -1.0;
    };
    const double available = number(machine, "cpusAvailable"), online = number(machine, "logicalCpus");
    // If either count is missing, no reason is given: its -1 fails the tests for above 0.
    if (available > 0 && online > 0 && available < online)
        reasons.push_back("pinned to " + std::to_string(std::lround(available)) + " of " +
                          std::to_string(std::lround(online)) + " CPUs");
    const nlohmann::ordered_json emulation =
        machine.is_object() && machine.contains("emulation") ? machine["emulation"] : nlohmann::ordered_json();
    if (emulation.is_string() && emulation != "none")
        reasons.push_back(emulation == "emulated" ? "emulated" : "emulated (" + emulation.get<std::string>() + ")");
    const double share = number(conditions, "otherCpuShare");
    // A share of 0.38 reads "busy: 38 %", and exactly busyShareLimit already counts as busy. From
    // 0 up to that limit neither branch adds a reason.
    if (share >= busyShareLimit)
        reasons.push_back("busy: " + std::to_string(std::lround(100 * share)) +
                          " % of the CPU time went to other work");
    else if (share < 0)
        reasons.push_back("what else the machine did was not recorded");
    return reasons;
}
