#include "tools/bench/rate_rows.h"

#include <algorithm>
#include <cstdio>

#include "scene/object.h"
#include "scene/outside_text.h"
#include "tools/bench/bench_table.h"
#include "tools/bench/mesh_bench.h"
#include "tools/bench/statistics.h"

namespace {
using json = nlohmann::ordered_json;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The rates of the copies, slowest and fastest, over one copy alone.
std::pair<double, double> copyRange(const RateFigures& f, double one)
{
    if (f.each.empty() || one <= 0)
        return {0, 0};
    const auto [slowest, fastest] = std::minmax_element(
        f.each.begin(), f.each.end(),
        [](const CopyFigures& a, const CopyFigures& b) { return a.trianglesPerSecond < b.trianglesPerSecond; });
    return {slowest->trianglesPerSecond / one, fastest->trianglesPerSecond / one};
}

std::vector<double> ratesOf(const std::vector<RateFigures>& rounds)
{
    std::vector<double> rates;
    for (const RateFigures& f : rounds) {
        if (f.failure.empty())
            rates.push_back(f.trianglesPerSecond);
    }
    return rates;
}

void printRateHead()
{
    std::printf("%4s %6s %13s %13s %7s %7s %7s %9s %9s %8s %6s %5s %8s\n", "mode", "copies", "tris/s", "one copy",
                "ratio", "slowest", "fastest", "start us", "stop us", "MB/copy", "load", "cpu", "spread%");
}

void printRateRow(const RateRow& row)
{
    const RateFigures& f = row.chosen;
    std::printf("%4d %6d ", f.mode, f.copies);
    if (!f.failure.empty()) {
        std::printf("  stopped: %s\n", shownText(f.failure).c_str());
        return;
    }
    const double one = row.oneCopyTrianglesPerSecond;
    const auto [slowest, fastest] = copyRange(f, one);
    const double spread = relativeRange(spreadOf(ratesOf(row.rounds)));
    std::printf("%13.0f %13.0f %7.2f %7.2f %7.2f %9.0f %9.0f %8.1f %6.2f %5.2f %8.1f\n", f.trianglesPerSecond, one,
                one > 0 ? f.trianglesPerSecond / one : 0.0, slowest, fastest, f.startSpreadSeconds * 1e6,
                f.stopSpreadSeconds * 1e6, double(f.privateBytes) / double(f.copies) / 1e6, f.loadAverage, f.cpuShare,
                spread * 100);
}
}

std::vector<RateRow> benchRate(Object& object, const std::string& path, const Options& o)
{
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
    std::vector<RateRow> rows(o.modes.size() * counts);
    std::vector<std::string> frames;
    for (int mode : o.modes)
        frames.push_back(oneThreadFrameSha256(object, mode));
    for (int round = -o.warmups; round < o.repeats; ++round) {
        for (std::size_t k = 0; k < o.modes.size(); ++k) {
            const int mode = o.modes[k];
            std::fprintf(stderr, "kestrix-bench: %s rate, mode %d, copies 1", shownText(meshName(path)).c_str(), mode);
            for (int copies : o.rateCopies)
                if (copies != 1)
                    std::fprintf(stderr, ",%d", copies);
            std::fprintf(stderr, " (round %d of %d)\n", round + 1, o.repeats);
            const RateFigures alone = measureRate(object, mode, o.path, o.length, 1, frames[k]);
            for (std::size_t c = 0; c < counts; ++c) {
                const int copies = o.rateCopies[c];
                RateFigures f = copies == 1 ? alone : measureRate(object, mode, o.path, o.length, copies, frames[k]);
                if (round < 0)
                    continue;
                RateRow& row = rows[k * counts + c];
                row.rounds.push_back(std::move(f));
                row.oneCopyRounds.push_back(alone.failure.empty() ? alone.trianglesPerSecond : 0.0);
            }
        }
    }
    for (RateRow& row : rows) {
        std::vector<RateFigures> ordered = row.rounds;
        std::sort(ordered.begin(), ordered.end(), [](const RateFigures& a, const RateFigures& b) {
            return a.trianglesPerSecond < b.trianglesPerSecond;
        });
        row.chosen = ordered[ordered.size() / 2];
        row.chosen.failure.clear();
        for (const RateFigures& f : row.rounds) {
            if (row.chosen.failure.empty())
                row.chosen.failure = f.failure;
            row.chosen.processFailed = row.chosen.processFailed || f.processFailed;
        }
        std::vector<double> ones;
        for (double one : row.oneCopyRounds)
            if (one > 0)
                ones.push_back(one);
        row.oneCopyTrianglesPerSecond = median(ones);
    }
    printRateHead();
    for (const RateRow& row : rows)
        printRateRow(row);
    std::fflush(stdout);
    return rows;
}

bool everyCopyEnded(const std::vector<RateRow>& rows)
{
    return std::none_of(rows.begin(), rows.end(), [](const RateRow& row) { return row.chosen.processFailed; });
}

json rateFields(const std::vector<RateRow>& rows)
{
    json fields = json::array();
    for (const RateRow& row : rows) {
        const RateFigures& f = row.chosen;
        json copyRates = json::array(), copyFrames = json::array(), copySha256 = json::array(),
             copyFailures = json::array(), copyBytes = json::array(), copyCpu = json::array();
        std::int64_t frames = 0;
        double seconds = 0;
        std::uint64_t allocations = 0;
        for (const CopyFigures& c : f.each) {
            copyRates.push_back(c.trianglesPerSecond);
            copyFrames.push_back(c.frames);
            copySha256.push_back(c.frameSha256.empty() ? json() : json(c.frameSha256));
            copyFailures.push_back(c.failure.empty() ? json() : json(c.failure));
            copyBytes.push_back(c.privateBytes);
            copyCpu.push_back(c.cpuShare);
            frames += c.frames;
            seconds = std::max(seconds, c.seconds);
        }
        for (const RateFigures& r : row.rounds) {
            for (const CopyFigures& c : r.each)
                allocations += c.allocations;
        }
        json rounds = json::array();
        for (const RateFigures& r : row.rounds)
            rounds.push_back(r.trianglesPerSecond);
        const double one = row.oneCopyTrianglesPerSecond;
        const bool measured = f.failure.empty() && one > 0;
        fields.push_back({{"mode", f.mode},
                          {"copies", f.copies},
                          {"threads", 1},
                          {"failure", f.failure.empty() ? json() : json(f.failure)},
                          {"frames", frames},
                          {"seconds", seconds},
                          {"trianglesPerSecond", f.trianglesPerSecond},
                          {"oneCopyTrianglesPerSecond", one > 0 ? json(one) : json()},
                          {"ratio", measured ? json(f.trianglesPerSecond / one) : json()},
                          {"frameSha256", f.frameSha256.empty() ? json() : json(f.frameSha256)},
                          {"sameFrames", f.sameFrames},
                          {"startedTogether", f.startedTogether},
                          {"stoppedTogether", f.stoppedTogether},
                          {"startSpreadMicroseconds", f.startSpreadSeconds * 1e6},
                          {"stopSpreadMicroseconds", f.stopSpreadSeconds * 1e6},
                          {"privateBytes", f.privateBytes},
                          {"loadAverage", f.loadAverage >= 0 ? json(f.loadAverage) : json()},
                          {"cpuShare", f.cpuShare},
                          {"allocations", allocations},
                          {"copyTrianglesPerSecond", copyRates},
                          {"copyFrames", copyFrames},
                          {"copyFrameSha256", copySha256},
                          {"copyFailures", copyFailures},
                          {"copyPrivateBytes", copyBytes},
                          {"copyCpuShare", copyCpu},
                          {"trianglesPerSecondRounds", rounds},
                          {"oneCopyTrianglesPerSecondRounds", row.oneCopyRounds},
                          {"statistics", {{"trianglesPerSecond", spreadFields(spreadOf(ratesOf(row.rounds)))}}}});
    }
    return fields;
}
