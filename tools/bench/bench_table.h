#pragma once
// The figures of one mode at one thread count, as the table prints them on
// standard output and as the result file records them.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tools/bench/bench_run.h"
#include "tools/bench/statistics.h"

// The table's columns; the thread count and the speed-up over one thread only
// when the run has other counts than 1, so that a run on one thread reads as before.
void printTableHead(bool threadColumns);

// spread: (fastest - slowest) / median of the rounds, below 0 for a single run;
// speedup: over the same mode on one thread, below 0 where there is none.
void printRow(const ModeFigures& f, double spread, double speedup, bool threadColumns);

// Rounds that spread further than this share of their median are worth a warning.
constexpr double noisySpread = 0.10;

inline double trianglesPerSecondOf(const ModeFigures& f)
{
    return f.trianglesPerSecond;
}
// The spread of one figure over the rounds that did not stop.
Spread roundSpread(const std::vector<ModeFigures>& rounds, double (*figure)(const ModeFigures&));

// The result's fields of a spread: null for no rounds.
nlohmann::ordered_json spreadFields(const Spread& s);

// Per row, the spread of its rounds' speeds: median, mean, lowest, highest,
// the standard deviation and the 95 % interval of the mean.
void printRoundsTable(const std::vector<ModeFigures>& results, const std::vector<std::vector<ModeFigures>>& rounds,
                      bool threadColumns);

// On standard error, the rows whose rounds spread further than noisySpread,
// and what helps.
void warnOfSpread(const std::string& mesh, const std::vector<ModeFigures>& results,
                  const std::vector<std::vector<ModeFigures>>& rounds, bool threadColumns);

// The result's fields of one row (the chosen round) with the speed of every
// round and the spread of each timed figure, and the speed-up (null below 0);
// a figure that was not measured is null.
nlohmann::ordered_json resultFields(const ModeFigures& f, const std::vector<ModeFigures>& rounds, double speedup);
