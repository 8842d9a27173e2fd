#pragma once
// The figures of one mode at one thread count, as the table prints them on
// standard output and as the result file records them.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tools/bench/bench_run.h"
#include "tools/bench/statistics.h"

#include "tools/bench/bench_options.h"

// The table's columns: only those that the run's options fill, so that no
// column is all "-". The thread count when the run has other counts than 1,
// and the speed-up when one of them is 1; the visible count and the shares
// of the frame's time with the split, the shares on one thread only, the
// sort's share where a mode sorts; the spread with more than one round.
struct TableColumns {
    bool threads = false;
    bool speedup = false;
    bool visible = false;
    bool shares = false;
    bool sort = false;
    bool spread = false;
};
TableColumns tableColumns(const Options& o);

void printTableHead(const TableColumns& columns);

// spread: (fastest - slowest) / median of the rounds, below 0 for a single run;
// speedup: over the same mode on one thread, below 0 where there is none.
void printRow(const ModeFigures& f, double spread, double speedup, const TableColumns& columns);

// What the spread column is, under the first table of a run that has one.
void explainSpread(const Options& o);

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

// On standard error, within 80 columns: how many rows spread further than
// noisySpread, the widest, and what helps.
void warnOfSpread(const std::string& mesh, const std::vector<ModeFigures>& results,
                  const std::vector<std::vector<ModeFigures>>& rounds, const Options& o);

// The row of a mode at one thread count from its rounds: the round of median
// speed, with the allocations of every round, the first failure and the
// last round's frame digest.
ModeFigures medianRound(const std::vector<ModeFigures>& rounds);

// The speed-up of each result over the same mode's result on one thread;
// below 0 where there is none.
std::vector<double> speedupsOver(const std::vector<ModeFigures>& results);

// The result's fields of one row (the chosen round) with the speed of every
// round and the spread of each timed figure, and the speed-up (null below 0);
// a figure that was not measured is null.
nlohmann::ordered_json resultFields(const ModeFigures& f, const std::vector<ModeFigures>& rounds, double speedup);
