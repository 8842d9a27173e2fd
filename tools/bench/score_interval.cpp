#include "tools/bench/score_interval.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/bench/result_file.h"
#include "tools/bench/standard_set.h"
#include "tools/bench/statistics.h"

namespace {
using json = nlohmann::ordered_json;

// The row of the set in one mesh of the result, where it was drawn and did not stop.
const json* setRow(const json& mesh, int mode, int threads)
{
    if (!mesh.is_object() || !mesh.contains("results") || !mesh["results"].is_array())
        return nullptr;
    for (const json& r : mesh["results"]) {
        if (fieldOf(r, "mode") == mode && fieldOf(r, "threads") == threads && fieldOf(r, "failure").is_null() &&
            fieldOf(r, "trianglesPerSecond").is_number())
            return &r;
    }
    return nullptr;
}
}

ScoreInterval scoreInterval(const json& meshes, int allThreads)
{
    ScoreInterval score;
    if (!meshes.is_array())
        return score;
    const json* rows[standardRows] = {};
    double medians[standardRows] = {};
    std::size_t passes = SIZE_MAX;
    for (std::size_t i = 0; i < standardRows; ++i) {
        const ReferenceRate& reference = referenceRates[i];
        if (std::size_t(reference.mesh) >= meshes.size())
            return score;
        rows[i] = setRow(meshes[std::size_t(reference.mesh)], reference.mode,
                         reference.threads == 0 ? allThreads : reference.threads);
        if (!rows[i])
            return score;
        medians[i] = (*rows[i])["trianglesPerSecond"].get<double>();
        const json rounds = fieldOf(*rows[i], "trianglesPerSecondRounds");
        passes = std::min(passes, rounds.is_array() ? rounds.size() : 0);
    }
    score.overall = standardScore(medians).overall;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        double rates[standardRows] = {};
        for (std::size_t i = 0; i < standardRows; ++i) {
            const json& v = (*rows[i])["trianglesPerSecondRounds"][pass];
            rates[i] = v.is_number() ? v.get<double>() : 0;
        }
        const double overall = standardScore(rates).overall;
        if (overall > 0)
            score.rounds.push_back(overall);
    }
    std::vector<double> logs;
    for (double s : score.rounds)
        logs.push_back(std::log(s));
    const Spread spread = spreadOf(logs);
    if (spread.bounded && score.overall > 0) {
        score.bounded = true;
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
    const auto number = [](const nlohmann::ordered_json& object, const char* key) {
        return object.is_object() && object.contains(key) && object[key].is_number() ? object[key].get<double>() : -1.0;
    };
    const double available = number(machine, "cpusAvailable"), online = number(machine, "logicalCpus");
    if (available > 0 && online > 0 && available < online)
        reasons.push_back("pinned to " + std::to_string(std::lround(available)) + " of " +
                          std::to_string(std::lround(online)) + " CPUs");
    const nlohmann::ordered_json emulation =
        machine.is_object() && machine.contains("emulation") ? machine["emulation"] : nlohmann::ordered_json();
    if (emulation.is_string() && emulation != "none")
        reasons.push_back(emulation == "emulated" ? "emulated" : "emulated (" + emulation.get<std::string>() + ")");
    const double share = number(conditions, "otherCpuShare");
    if (share >= busyShareLimit)
        reasons.push_back("busy: " + std::to_string(std::lround(100 * share)) +
                          " % of the CPU time went to other work");
    else if (share < 0)
        reasons.push_back("what else the machine did was not recorded");
    return reasons;
}
