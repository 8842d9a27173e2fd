#pragma once
// The standard set's score with its 95 % interval, from a result's rows: the
// rounds of every row of the set come from the same passes over the modes,
// so each pass gives a score of its own, and the spread of those scores is
// the score's. And whether a run's score compares with others at all.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tools/bench/standard_set.h"

struct ScoreInterval {
    double overall = 0;          // the score of the rows' medians; 0 where a row is missing or stopped
    std::vector<double> rounds;  // the score of each pass that every row has
    bool bounded = false;        // two passes or more
    double lower = 0;
    double upper = 0;
};

// The row of a result's mesh that a row of the set stands for, with
// allThreads for every CPU's threads and allCopies for the rate's copies,
// where it was drawn and did not stop; nullptr otherwise.
const nlohmann::ordered_json* standardSetRow(const nlohmann::ordered_json& mesh, const ReferenceRate& reference,
                                             int allThreads, int allCopies);
// The rates of every row of the set in meshes, the set's in its order; 0 where a row is missing or stopped.
void standardSetRates(const nlohmann::ordered_json& meshes, int allThreads, int allCopies,
                      double (&rates)[standardRows]);

// The score of meshes, the set's in its order, with allThreads and allCopies
// as for standardSetRow; allCopies 0 leaves the rate rows out, as a run
// without copies has none. The interval is Student's over the logarithms of
// the passes' scores, as the score is a geometric mean, laid around the
// score of the medians.
ScoreInterval scoreInterval(const nlohmann::ordered_json& meshes, int allThreads, int allCopies);

// A run whose other work took this share of the machine's CPU time or more was disturbed.
constexpr double busyShareLimit = 0.10;
// Why a run's score does not compare with others, from its machine's fields
// and its conditions: "pinned to 1 of 15 CPUs", "emulated (qemu-user)",
// "busy: 38 % of the CPU time went to other work", or that its conditions
// were not recorded; none for a run that had every CPU of the machine,
// drew natively and was not disturbed.
std::vector<std::string> notComparableReasons(const nlohmann::ordered_json& machine,
                                              const nlohmann::ordered_json& conditions);
