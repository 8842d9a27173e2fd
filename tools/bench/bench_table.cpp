/*
 * Turns the figures of the rounds into table rows, a warning and JSON fields. tableColumns settles
 * from the options which columns a run has, and the head and every row follow that one choice, so
 * they line up. medianRound folds the rounds of a row into one set of figures, roundSpread tells
 * how far they lie apart, and speedupsOver compares rows with their one-thread row. A negative
 * spread or speed-up means there is none: the table shows a dash for it, and a missing speed-up is
 * null in the JSON.
 */
#include "tools/bench/bench_table.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/bench/statistics.h"
#include "tools/command_line.h"

namespace {
using json = nlohmann::ordered_json;

// Takes a fraction and gives a percentage with one decimal, so 0.256 becomes 25.6. The dash keeps
// a share that was not measured from reading as a real 0.
std::string share(double value, bool measured)
{
    if (!measured)
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", value * 100.0);
    return text;
}

// Modes 2 to 5 draw through the depth sort; the others have no sort share.
bool sortsTriangles(int mode)
{
    return mode >= 2 && mode <= 5;
}

// A default-made json is null, which lets a reader of the result tell "not measured" from a
// measured 0.
json measuredOrNull(double value, bool measured)
{
    return measured ? json(value) : json();
}

// The figures timed in every round, which the result gives with their spread.
struct TimedFigure {
    const char* key;
    double (*of)(const ModeFigures&);
};
// Each key becomes a name under "statistics" in resultFields. The lambdas capture nothing, as they
// must to convert to the plain function pointer. 250 frames per second give 4000 microseconds per
// frame, and a rate of 0 gives 0 rather than a division by it.
const TimedFigure timedFigures[] = {
    {"trianglesPerSecond", trianglesPerSecondOf},
    {"framesPerSecond", [](const ModeFigures& f) { return f.framesPerSecond; }},
    {"microsecondsPerFrame",
     [](const ModeFigures& f) { return f.framesPerSecond > 0 ? 1e6 / f.framesPerSecond : 0.0; }},
};

}

// A spread of no rounds is null as a whole; one without bounds keeps its other fields and has null
// for ci95 only.
nlohmann::ordered_json spreadFields(const Spread& s)
{
    if (s.count == 0)
        return json();
    return {{"rounds", s.count},
            {"median", s.median},
            {"mean", s.mean},
            {"minimum", s.minimum},
            {"maximum", s.maximum},
            {"standardDeviation", s.standardDeviation},
            {"ci95", s.bounded ? json::array({s.lower, s.upper}) : json()}};
}

// The speed-up needs a one-thread row to compare with, and shares are measured on one thread only,
// so both depend on 1 being among the thread counts. With counts 1 and 4 and the split on, the
// share columns are there, and the 4-thread rows hold dashes in them.
TableColumns tableColumns(const Options& o)
{
    TableColumns columns;
    columns.threads = o.threadColumns;
    const bool oneThread = std::find(o.threadCounts.begin(), o.threadCounts.end(), 1) != o.threadCounts.end();
    columns.speedup = o.threadColumns && oneThread;
    columns.visible = o.split;
    columns.shares = o.split && oneThread;
    columns.sort = columns.shares && std::any_of(o.modes.begin(), o.modes.end(), sortsTriangles);
    columns.spread = o.repeats > 1;
    return columns;
}

// The widths and the order of the columns here must match those in printRow; a change to one needs
// the same change in the other.
void printTableHead(const TableColumns& columns)
{
    std::printf("%4s ", "mode");
    if (columns.threads)
        std::printf("%7s ", "threads");
    std::printf("%8s %13s", "frames", "tris/s");
    if (columns.speedup)
        std::printf(" %7s", "speedup");
    std::printf(" %10s", "fps");
    if (columns.visible)
        std::printf(" %9s", "visible");
    std::printf(" %7s", "lit");
    if (columns.shares)
        std::printf(" %7s %7s", "clear%", "xform%");
    if (columns.sort)
        std::printf(" %7s", "sort%");
    if (columns.shares)
        std::printf(" %7s", "raster%");
    std::printf(" %7s", "allocs");
    if (columns.spread)
        std::printf(" %8s", "spread%");
    std::printf("\n");
}

void printRow(const ModeFigures& f, double spread, double speedup, const TableColumns& columns)
{
    std::printf("%4d ", f.mode);
    if (columns.threads)
        std::printf("%7d ", f.threads);
    // A stopped run has no full set of figures, so its row ends with the message after the leading
    // columns.
    if (!f.failure.empty()) {
        std::printf("  stopped: %s\n", f.failure.c_str());
        return;
    }
    std::printf("%8lld %13.0f", (long long)f.frames, f.trianglesPerSecond);
    if (columns.speedup) {
        char ratio[32] = "-";
        if (speedup >= 0)
            std::snprintf(ratio, sizeof ratio, "%.2f", speedup);
        std::printf(" %7s", ratio);
    }
    std::printf(" %10.1f", f.framesPerSecond);
    if (columns.visible) {
        char visible[32];
        std::snprintf(visible, sizeof visible, "%.1f", f.visiblePerFrame);
        std::printf(" %9s", visible);
    }
    std::printf(" %7lld", (long long)f.litPixels);
    if (columns.shares)
        std::printf(" %7s %7s", share(f.clearShare, f.shares).c_str(), share(f.transformShare, f.shares).c_str());
    // Two things must hold for a sort share: shares were measured, and this mode sorts. In a table
    // of modes 0 and 3 the row of mode 0 gets a dash.
    if (columns.sort)
        std::printf(" %7s", share(f.sortShare, f.shares && sortsTriangles(f.mode)).c_str());
    if (columns.shares)
        std::printf(" %7s", share(f.rasterShare, f.shares).c_str());
    std::printf(" %7llu", (unsigned long long)f.allocations);
    if (columns.spread)
        std::printf(" %8s", share(spread, spread >= 0).c_str());
    std::printf("\n");
}

// The static flag lets the text out once per process, however many tables are printed. A call with
// fewer than two rounds returns before the flag is set.
void explainSpread(const Options& o)
{
    static bool explained = false;
    if (explained || o.repeats < 2)
        return;
    explained = true;
    std::printf("%s\n", PlainHelp::wrapped("spread%: how far the " + std::to_string(o.repeats) +
                                               " rounds' tris/s lie apart, (highest - lowest) / median; each row "
                                               "is the round of median speed, and every round is kept in --json",
                                           0, 0)
                            .c_str());
}

// Rounds that stopped on a failure are left out, so their incomplete speeds do not widen the
// spread.
Spread roundSpread(const std::vector<ModeFigures>& rounds, double (*figure)(const ModeFigures&))
{
    std::vector<double> values;
    for (const ModeFigures& f : rounds) {
        if (f.failure.empty())
            values.push_back(figure(f));
    }
    return spreadOf(values);
}

// results and rounds run side by side: rounds[i] must hold the rounds behind results[i].
void warnOfSpread(const std::string& mesh, const std::vector<ModeFigures>& results,
                  const std::vector<std::vector<ModeFigures>>& rounds, const Options& o)
{
    int noisy = 0;
    double widest = 0;
    std::string where;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const double range = relativeRange(roundSpread(rounds[i], trianglesPerSecondOf));
        // A range exactly at the limit is still accepted; only a wider one counts as noisy.
        if (range <= noisySpread)
            continue;
        ++noisy;
        // The comparison is strict, so of two rows with the same range the first is the one named.
        if (range > widest) {
            widest = range;
            where = "mode " + std::to_string(results[i].mode);
            if (o.threadColumns)
                where +=
                    " on " + std::to_string(results[i].threads) + (results[i].threads == 1 ? " thread" : " threads");
        }
    }
    if (noisy == 0)
        return;
    // A figure and its % stay on one line (a no-break space between them).
    char text[512];
    // snprintf cuts the text to the buffer, so a very long mesh name shortens the message and
    // cannot write past its end.
    std::snprintf(text, sizeof text,
                  "kestrix-bench: warning: the rounds of %s spread more than %.0f\u00a0%% in %d %s, up to "
                  "%s\u00a0%% in %s. "
                  "The machine was busy or its clock moved: stop other work%s.",
                  mesh.c_str(), noisySpread * 100, noisy, noisy == 1 ? "row" : "rows", share(widest, true).c_str(),
                  where.c_str(),
                  o.standardSet ? " and run the set again"
                                : ", give the run CPUs of its own (taskset -c), or run more rounds (--repeat)");
    // The rows go to stdout, which may be buffered, and the warning to stderr; flushing first
    // keeps the warning below the rows it speaks of when both reach the same terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", PlainHelp::wrapped(text, 0, 0).c_str());
}

// f is the row's chosen round and rounds are all of them. The list of speeds keeps every round in
// the order given, failed ones included, while the statistics leave the failed ones out, so their
// "rounds" can be smaller than the list is long.
json resultFields(const ModeFigures& f, const std::vector<ModeFigures>& rounds, double speedup)
{
    json speeds = json::array();
    for (const ModeFigures& r : rounds)
        speeds.push_back(r.trianglesPerSecond);
    json statistics = json::object();
    for (const TimedFigure& figure : timedFigures)
        statistics[figure.key] = spreadFields(roundSpread(rounds, figure.of));
    return {{"mode", f.mode},
            {"threads", f.threads},
            {"threadsDrawing", f.threadsDrawing},
            {"failure", f.failure.empty() ? json() : json(f.failure)},
            {"frames", f.frames},
            {"seconds", f.seconds},
            {"trianglesPerSecond", f.trianglesPerSecond},
            {"speedup", speedup >= 0 ? json(speedup) : json()},
            {"framesPerSecond", f.framesPerSecond},
            {"microsecondsPerFrame", f.framesPerSecond > 0 ? json(1e6 / f.framesPerSecond) : json()},
            {"visiblePerFrame", measuredOrNull(f.visiblePerFrame, f.split)},
            {"litPixels", f.litPixels},
            {"clearShare", measuredOrNull(f.clearShare, f.shares)},
            {"transformShare", measuredOrNull(f.transformShare, f.shares)},
            {"sortShare", measuredOrNull(f.sortShare, f.shares && sortsTriangles(f.mode))},
            {"rasterShare", measuredOrNull(f.rasterShare, f.shares)},
            {"allocations", f.allocations},
            {"pathRestarts", f.pathRestarts},
            {"frameSha256", f.frameSha256.empty() ? json() : json(f.frameSha256)},
            {"trianglesPerSecondRounds", speeds},
            {"statistics", statistics}};
}

// Picks one real round instead of averaging, so its frames, seconds and shares belong together.
// rounds must not be empty. For an even number the faster of the middle two is taken: of 4 rounds
// the one at index 2. The sort works on a copy, because the loop below needs the rounds in their
// given order.
ModeFigures medianRound(const std::vector<ModeFigures>& rounds)
{
    std::vector<ModeFigures> ordered = rounds;
    std::sort(ordered.begin(), ordered.end(),
              [](const ModeFigures& a, const ModeFigures& b) { return a.trianglesPerSecond < b.trianglesPerSecond; });
    ModeFigures chosen = ordered[ordered.size() / 2];
    // These two speak for all rounds, not just the chosen one: allocations are summed, and the
    // first failure in the given order marks the row even when the median round itself ran
    // through.
    chosen.allocations = 0;
    chosen.failure.clear();
    for (const ModeFigures& f : rounds) {
        chosen.allocations += f.allocations;
        if (chosen.failure.empty())
            chosen.failure = f.failure;
    }
    chosen.frameSha256 = rounds.back().frameSha256;
    return chosen;
}

// Gives one entry per result in the same order, so the caller can pair them by index. If mode 3
// reaches 100 million triangles per second on one thread and 300 million on four, its entries are
// 1 and 3.
std::vector<double> speedupsOver(const std::vector<ModeFigures>& results)
{
    std::vector<double> speedups;
    for (const ModeFigures& f : results) {
        double speedup = -1;
        for (const ModeFigures& one : results) {
            // Either row having failed, or a one-thread speed of 0, leaves the entry at -1, which
            // also avoids dividing by 0.
            if (one.mode == f.mode && one.threads == 1 && one.failure.empty() && f.failure.empty() &&
                one.trianglesPerSecond > 0)
                speedup = f.trianglesPerSecond / one.trianglesPerSecond;
        }
        speedups.push_back(speedup);
    }
    return speedups;
}
