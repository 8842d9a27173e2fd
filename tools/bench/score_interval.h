#pragma once
// The standard set's score with its 95 % interval, from a result's rows: the
// rounds of every row of the set come from the same passes over the modes,
// so each pass gives a score of its own, and the spread of those scores is
// the score's. And whether a run's score compares with others at all.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

struct ScoreInterval {
    double overall = 0;          // the score of the rows' medians; 0 where a row is missing or stopped
    std::vector<double> rounds;  // the score of each pass that every row has
    bool bounded = false;        // two passes or more
    double lower = 0;
    double upper = 0;
};

// The score of meshes, the set's in its order, with allThreads standing for
// every CPU. The interval is Student's over the logarithms of the passes'
// scores, as the score is a geometric mean, laid around the score of the medians.
ScoreInterval scoreInterval(const nlohmann::ordered_json& meshes, int allThreads);

// A run whose other work took this share of the machine's CPU time or more was disturbed.
constexpr double busyShareLimit = 0.10;
// Why a run's score does not compare with others, from its machine's fields
// and its conditions: "pinned to 1 of 15 CPUs", "emulated (qemu-user)",
// "busy: 38 % of the CPU time went to other work", or that its conditions
// were not recorded; none for a run that had every CPU of the machine,
// drew natively and was not disturbed.
std::vector<std::string> notComparableReasons(const nlohmann::ordered_json& machine,
                                              const nlohmann::ordered_json& conditions);
