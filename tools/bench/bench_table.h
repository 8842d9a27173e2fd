#pragma once
// The figures of one mode at one thread count, as the table prints them on
// standard output and as the result file records them.
#include <nlohmann/json.hpp>

#include <vector>

#include "tools/bench/bench_run.h"

// The table's columns; the thread count and the speed-up over one thread only
// when the run has other counts than 1, so that a run on one thread reads as before.
void printTableHead(bool threadColumns);

// spread: (fastest - slowest) / median of the rounds, below 0 for a single run;
// speedup: over the same mode on one thread, below 0 where there is none.
void printRow(const ModeFigures& f, double spread, double speedup, bool threadColumns);

// The result's fields of one row: the figures, the speed of every round and
// the speed-up (null below 0); a figure that was not measured is null.
nlohmann::ordered_json resultFields(const ModeFigures& f, const std::vector<double>& rounds, double speedup);
