#pragma once
// The rate rows of one mesh: every chosen mode drawn by each count of copies
// at once (tools/bench/rate_run.h), beside one copy alone, in rounds over the
// modes, the counts of one mode one after the other so that their ratio is
// measured in the same moment; the table printed and the result's rows.
#include <nlohmann/json.hpp>

#include <vector>

#include "tools/bench/bench_options.h"
#include "tools/bench/rate_run.h"

struct Object;

struct RateRow {
    RateFigures chosen;  // the round of median rate, with the allocations of every round and the first failure
    std::vector<RateFigures> rounds;
    std::vector<double> oneCopyRounds;     // one copy alone, in the same rounds
    double oneCopyTrianglesPerSecond = 0;  // their median
};

// The steps of benchRate for the run's progress: one per drawing of copies, one copy alone among them.
std::size_t rateSteps(const Options& o);
// Every mode of o at every count of o.rateCopies, each row with one copy alone beside it.
std::vector<RateRow> benchRate(Object& object, const std::string& path, const Options& o);

// The row from its rounds: the round of median rate chosen, with the first
// failure of any and one copy's median rate.
void finishRateRow(RateRow& row);
// The rates of the rounds that did not stop.
std::vector<double> roundRates(const std::vector<RateFigures>& rounds);

// Whether every copy's process of every round ended with its figures.
bool everyCopyEnded(const std::vector<RateRow>& rows);

// The result's rate fields of a mesh: one per mode and count of copies.
nlohmann::ordered_json rateFields(const std::vector<RateRow>& rows);
