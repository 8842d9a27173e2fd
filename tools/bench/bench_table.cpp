#include "tools/bench/bench_table.h"

#include <cstdio>
#include <string>

#include "tools/bench/statistics.h"

namespace {
using json = nlohmann::ordered_json;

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

json measuredOrNull(double value, bool measured)
{
    return measured ? json(value) : json();
}

// The figures timed in every round, which the result gives with their spread.
struct TimedFigure {
    const char* key;
    double (*of)(const ModeFigures&);
};
const TimedFigure timedFigures[] = {
    {"trianglesPerSecond", trianglesPerSecondOf},
    {"framesPerSecond", [](const ModeFigures& f) { return f.framesPerSecond; }},
    {"microsecondsPerFrame",
     [](const ModeFigures& f) { return f.framesPerSecond > 0 ? 1e6 / f.framesPerSecond : 0.0; }},
};

}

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

void printTableHead(bool threadColumns)
{
    std::printf("%4s ", "mode");
    if (threadColumns)
        std::printf("%7s ", "threads");
    std::printf("%8s %13s ", "frames", "tris/s");
    if (threadColumns)
        std::printf("%7s ", "speedup");
    std::printf("%10s %9s %7s %7s %7s %7s %7s %7s %8s\n", "fps", "visible", "lit", "clear%", "xform%", "sort%",
                "raster%", "allocs", "spread%");
}

void printRow(const ModeFigures& f, double spread, double speedup, bool threadColumns)
{
    std::printf("%4d ", f.mode);
    if (threadColumns)
        std::printf("%7d ", f.threads);
    if (!f.failure.empty()) {
        std::printf("  stopped: %s\n", f.failure.c_str());
        return;
    }
    char visible[32] = "-";
    if (f.split)
        std::snprintf(visible, sizeof visible, "%.1f", f.visiblePerFrame);
    std::printf("%8lld %13.0f ", (long long)f.frames, f.trianglesPerSecond);
    if (threadColumns) {
        char ratio[32] = "-";
        if (speedup >= 0)
            std::snprintf(ratio, sizeof ratio, "%.2f", speedup);
        std::printf("%7s ", ratio);
    }
    std::printf("%10.1f %9s %7lld %7s %7s %7s %7s %7llu %8s\n", f.framesPerSecond, visible, (long long)f.litPixels,
                share(f.clearShare, f.shares).c_str(), share(f.transformShare, f.shares).c_str(),
                share(f.sortShare, f.shares && sortsTriangles(f.mode)).c_str(), share(f.rasterShare, f.shares).c_str(),
                (unsigned long long)f.allocations, share(spread, spread >= 0).c_str());
}

Spread roundSpread(const std::vector<ModeFigures>& rounds, double (*figure)(const ModeFigures&))
{
    std::vector<double> values;
    for (const ModeFigures& f : rounds) {
        if (f.failure.empty())
            values.push_back(figure(f));
    }
    return spreadOf(values);
}

void printRoundsTable(const std::vector<ModeFigures>& results, const std::vector<std::vector<ModeFigures>>& rounds,
                      bool threadColumns)
{
    std::printf(
        "\ntris/s over the rounds: median, mean, lowest, highest, standard deviation (sd%%) and the 95 %% "
        "interval of the mean (ci95%%, ± around it), both in %% of the mean\n");
    std::printf("%4s ", "mode");
    if (threadColumns)
        std::printf("%7s ", "threads");
    std::printf("%6s %13s %13s %13s %13s %6s %6s\n", "rounds", "median", "mean", "min", "max", "sd%", "ci95%");
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Spread s = roundSpread(rounds[i], trianglesPerSecondOf);
        std::printf("%4d ", results[i].mode);
        if (threadColumns)
            std::printf("%7d ", results[i].threads);
        if (s.count == 0) {
            std::printf("%6d   stopped\n", s.count);
            continue;
        }
        std::printf("%6d %13.0f %13.0f %13.0f %13.0f %6s %6s\n", s.count, s.median, s.mean, s.minimum, s.maximum,
                    share(s.mean > 0 ? s.standardDeviation / s.mean : 0, s.count > 1).c_str(),
                    share(s.mean > 0 ? (s.upper - s.mean) / s.mean : 0, s.bounded).c_str());
    }
}

void warnOfSpread(const std::string& mesh, const std::vector<ModeFigures>& results,
                  const std::vector<std::vector<ModeFigures>>& rounds, bool threadColumns)
{
    std::string noisy;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const double range = relativeRange(roundSpread(rounds[i], trianglesPerSecondOf));
        if (range <= noisySpread)
            continue;
        if (!noisy.empty())
            noisy += ", ";
        noisy += "mode ";
        noisy += std::to_string(results[i].mode);
        if (threadColumns)
            noisy += " on " + std::to_string(results[i].threads) + (results[i].threads == 1 ? " thread" : " threads");
        noisy += ' ';
        noisy += share(range, true);
        noisy += " %";
    }
    if (noisy.empty())
        return;
    std::fprintf(stderr,
                 "kestrix-bench: warning: the rounds of %s spread more than %.0f %% (%s). The machine was busy or "
                 "its clock moved: pin the run to one CPU (taskset -c 2 kestrix-bench ...), stop other work, or "
                 "run more rounds (--repeat).\n",
                 mesh.c_str(), noisySpread * 100, noisy.c_str());
}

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
