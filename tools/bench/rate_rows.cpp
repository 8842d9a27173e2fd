/*
 * Measures how the drawing rate of one mesh grows with the number of copies drawing at once, and
 * prints the table. benchRate first takes a one-thread reference digest per mode, then in each
 * round measures one copy alone and right after it the wanted counts, filing the figures by mode
 * and count. Only when all rounds are done does finishRateRow condense each row, which the
 * printing and everyCopyEnded depend on. rateSteps foretells the number of progress steps and has
 * to follow the loops of benchRate.
 */
#include "tools/bench/rate_rows.h"

#include <algorithm>
#include <cstdio>

#include "scene/object.h"
#include "scene/outside_text.h"
#include "tools/bench/bench_table.h"
#include "tools/bench/mesh_bench.h"
#include "tools/bench/progress.h"
#include "tools/bench/statistics.h"

namespace {
using json = nlohmann::ordered_json;

// The rates of the copies, slowest and fastest, over one copy alone.
std::pair<double, double> copyRange(const RateFigures& f, double one)
{
    // Without copies there is nothing to dereference, and without a lone rate nothing to divide
    // by; both print as zeros.
    if (f.each.empty() || one <= 0)
        return {0, 0};
    const auto [slowest, fastest] = std::minmax_element(
        f.each.begin(), f.each.end(),
        [](const CopyFigures& a, const CopyFigures& b) { return a.trianglesPerSecond < b.trianglesPerSecond; });
    return {slowest->trianglesPerSecond / one, fastest->trianglesPerSecond / one};
}

void printRateHead()
{
    // The column widths repeat those of the two formats in printRateRow and have to change with
    // them.
    std::printf("%4s %6s %13s %13s %7s %7s %7s %9s %9s %8s %6s %5s %8s\n", "mode", "copies", "tris/s", "one copy",
                "ratio", "slowest", "fastest", "start us", "stop us", "MB/copy", "load", "cpu", "spread%");
}

void printRateRow(const RateRow& row)
{
    const RateFigures& f = row.chosen;
    std::printf("%4d %6d ", f.mode, f.copies);
    // A failed row keeps its mode and count, and the reason takes the place of all the figures.
    if (!f.failure.empty()) {
        std::printf("  stopped: %s\n", shownText(f.failure).c_str());
        return;
    }
    const double one = row.oneCopyTrianglesPerSecond;
    const auto [slowest, fastest] = copyRange(f, one);
    const double spread = relativeRange(spreadOf(roundRates(row.rounds)));
    // The private bytes are the sum over the copies, hence the division by their count; 1e6 makes
    // megabytes of them. A load or CPU share that is unknown prints as its negative marker, where
    // the result's fields give null.
    std::printf("%13.0f %13.0f %7.2f %7.2f %7.2f %9.0f %9.0f %8.1f %6.2f %5.2f %8.1f\n", f.trianglesPerSecond, one,
                one > 0 ? f.trianglesPerSecond / one : 0.0, slowest, fastest, f.startSpreadSeconds * 1e6,
                f.stopSpreadSeconds * 1e6, double(f.privateBytes) / double(f.copies) / 1e6, f.loadAverage, f.cpuShare,
                spread * 100);
}
}

std::size_t rateSteps(const Options& o)
{
    // A count of 1 adds no step, since it reuses the lone copy that is drawn anyway. Counts {1, 2,
    // 4} with 6 modes, 3 repeats and 1 warm-up make 6 * 4 * (1 + 2) = 72 steps.
    const std::size_t counts =
        std::size_t(std::count_if(o.rateCopies.begin(), o.rateCopies.end(), [](int c) { return c != 1; }));
    return o.rateCopies.empty() ? 0 : o.modes.size() * std::size_t(o.repeats + o.warmups) * (1 + counts);
}

std::vector<RateRow> benchRate(Object& object, const std::string& path, const Options& o)
{
    runProgress().clear();
    std::printf(
        "\nrate of %s: copies drawing at once, each on one thread with its own frame memory, in processes "
        "forked after the load; ",
        shownText(path).c_str());
    if (o.length.frames > 0)
        std::printf("%d frames per copy", o.length.frames);
    else
        std::printf("%g s per mode", o.length.seconds);
    std::printf(", %d round%s; slowest and fastest copy, and the ratio, over one copy alone\n", o.repeats,
                o.repeats == 1 ? "" : "s");
    std::fflush(stdout);
    const std::size_t counts = o.rateCopies.size();
    // Laid out mode by mode: with 2 counts, the second mode's second count is row 1 * 2 + 1 = 3.
    std::vector<RateRow> rows(o.modes.size() * counts);
    std::vector<std::string> frames;
    // Drawn in this process before any fork: the copies inherit the object, and ownWrittenRecords
    // counts on what this frame has made in it.
    for (int mode : o.modes)
        frames.push_back(oneThreadFrameSha256(object, mode));
    // Warm-up rounds are numbered below zero: with 2 of them, rounds -2 and -1 are shown as 1 and
    // 2 of 2.
    for (int round = -o.warmups; round < o.repeats; ++round) {
        for (std::size_t k = 0; k < o.modes.size(); ++k) {
            const int mode = o.modes[k];
            const std::string which =
                round < 0
                    ? "warm-up round " + std::to_string(round + o.warmups + 1) + " of " + std::to_string(o.warmups)
                    : "round " + std::to_string(round + 1) + " of " + std::to_string(o.repeats);
            const auto step = [&](int copies) {
                runProgress().step(shownText(meshName(path)) + " mode " + std::to_string(mode) + ", " +
                                   std::to_string(copies) + (copies == 1 ? " copy, " : " copies at once, ") + which);
            };
            step(1);
            // Measured anew for every mode and round, even when 1 is not among the wanted counts,
            // because the other rows need it for their ratio.
            const RateFigures alone = measureRate(object, mode, o.path, o.length, 1, frames[k]);
            for (std::size_t c = 0; c < counts; ++c) {
                const int copies = o.rateCopies[c];
                if (copies != 1)
                    step(copies);
                // Reusing the lone figures, rather than drawing again, makes the ratio of an
                // unfailed one-copy row exactly 1.
                RateFigures f = copies == 1 ? alone : measureRate(object, mode, o.path, o.length, copies, frames[k]);
                // A row without its one copy alone has no ratio: where that
                // copy was lost, the row fails with it, as the run does.
                if (copies != 1 && alone.processFailed) {
                    f.processFailed = true;
                    if (f.failure.empty())
                        f.failure = "one copy alone: " + alone.failure;
                }
                // Warm-ups are drawn in full and then dropped, so neither their rates nor their
                // failures reach a row.
                if (round < 0)
                    continue;
                RateRow& row = rows[k * counts + c];
                row.rounds.push_back(std::move(f));
                // Pushed together with the round so that both lists keep the same length and
                // index; 0 marks a lone copy that failed.
                row.oneCopyRounds.push_back(alone.failure.empty() ? alone.trianglesPerSecond : 0.0);
            }
        }
    }
    for (RateRow& row : rows)
        finishRateRow(row);
    runProgress().clear();
    printRateHead();
    for (const RateRow& row : rows)
        printRateRow(row);
    std::fflush(stdout);
    return rows;
}

bool everyCopyEnded(const std::vector<RateRow>& rows)
{
    // Looks at processFailed and not at the failure text: a copy that reported a failure and still
    // ended normally does not count as lost. No rows at all gives true.
    return std::none_of(rows.begin(), rows.end(), [](const RateRow& row) { return row.chosen.processFailed; });
}
