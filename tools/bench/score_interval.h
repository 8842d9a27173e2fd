#pragma once
// The standard set's score with its 95 % interval, from a result's rows: the
// rounds of every row of the set come from the same passes over the modes,
// so each pass gives a score of its own, and the spread of those scores is
// the score's.
#include <nlohmann/json.hpp>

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
