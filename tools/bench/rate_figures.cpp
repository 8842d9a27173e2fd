// The figures of the rate that do not depend on how the copies were
// started: kestrix-bench's forked processes and the page's workers both sum
// their copies and make their rows here.
#include "tools/bench/rate_rows.h"

#include <algorithm>

#include "tools/bench/bench_table.h"
#include "tools/bench/statistics.h"

namespace {
using json = nlohmann::ordered_json;

// The middle value of an unordered list, and 0 for an empty one, which the callers here read as
// "no rate". An even count takes the upper of the two middle values rather than their mean: {90,
// 100, 110, 120} has index 2 and gives 110. The list is taken by value, so sorting leaves the
// caller's round order alone.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}

std::vector<double> roundRates(const std::vector<RateFigures>& rounds)
{
    // May hold fewer rates than there are rounds, or none when every round failed. The printed
    // spread and the result's statistics both come through here, so they rest on the same rounds.
    std::vector<double> rates;
    for (const RateFigures& f : rounds) {
        if (f.failure.empty())
            rates.push_back(f.trianglesPerSecond);
    }
    return rates;
}

// Folds rate.each into the totals of one round. The caller must have set copies, frameSha256 and
// each beforehand, since the flags compare every copy with them. A failure already in rate is
// kept. The flag drawing says whether the copies were let past the start line.
void sumCopies(RateFigures& rate, bool drawing)
{
    std::int64_t firstBegin = 0, lastBegin = 0, firstEnd = 0, lastEnd = 0;
    rate.sameFrames = rate.startedTogether = rate.stoppedTogether = true;
    rate.trianglesPerSecond = rate.cpuShare = 0;
    rate.privateBytes = 0;
    const std::size_t copies = rate.each.size();
    for (std::size_t i = 0; i < copies; ++i) {
        const CopyFigures& copy = rate.each[i];
        // Where a copy's share of its CPU is unknown, as in a browser, so is theirs.
        rate.cpuShare = copy.cpuShare < 0 || rate.cpuShare < 0 ? -1 : rate.cpuShare + copy.cpuShare / double(copies);
        rate.trianglesPerSecond += copy.trianglesPerSecond;
        rate.privateBytes += copy.privateBytes;
        // The three flags start true and one copy that differs turns them false for good. The
        // digest is compared with the one-thread frame's, not with the other copies', so copies
        // that all draw the same wrong frame still fail.
        rate.sameFrames = rate.sameFrames && copy.frameSha256 == rate.frameSha256;
        rate.startedTogether = rate.startedTogether && copy.readyAtBegin == rate.copies;
        rate.stoppedTogether = rate.stoppedTogether && copy.doneAtStop == rate.copies;
        // The first copy seeds the minimum, because the starting 0 would be below every real clock
        // reading. The maxima need no such seed.
        if (i == 0 || copy.beginNanoseconds < firstBegin)
            firstBegin = copy.beginNanoseconds;
        lastBegin = std::max(lastBegin, copy.beginNanoseconds);
        if (i == 0 || copy.endNanoseconds < firstEnd)
            firstEnd = copy.endNanoseconds;
        lastEnd = std::max(lastEnd, copy.endNanoseconds);
        const std::string number = "copy " + std::to_string(i + 1) + " of " + std::to_string(copies);
        // The first copy with a cause of its own names the failure. A copy that was merely called
        // off is passed over: if copy 3 of 4 is lost and copies 1 and 2 report being called off,
        // the text still begins with "copy 3 of 4". The digest is checked only for a copy without
        // a failure, as a stopped one may have none.
        if (rate.failure.empty() && !copy.failure.empty() && copy.failure != calledOffFailure)
            rate.failure = number + ": " + copy.failure;
        else if (rate.failure.empty() && copy.failure.empty() && copy.frameSha256 != rate.frameSha256)
            rate.failure = number + " drew another start-up frame than one thread";
    }
    // Reached when the start was called off but no copy gave a cause, so that a round that never
    // drew cannot pass as measured.
    if (rate.failure.empty() && !drawing)
        rate.failure = calledOffFailure;
    rate.startSpreadSeconds = double(lastBegin - firstBegin) * 1e-9;
    rate.stopSpreadSeconds = double(lastEnd - firstEnd) * 1e-9;
}

void finishRateRow(RateRow& row)
{
    // Sorts a copy, because row.rounds must stay in the order of measuring for the result and for
    // finding the first failure. At least one round is needed, or there is no middle element to
    // take.
    std::vector<RateFigures> ordered = row.rounds;
    std::sort(ordered.begin(), ordered.end(),
              [](const RateFigures& a, const RateFigures& b) { return a.trianglesPerSecond < b.trianglesPerSecond; });
    // The whole round is taken, so its copies, spreads and digest belong together. The index is
    // the one median() uses: of 4 rounds, the third slowest.
    row.chosen = ordered[ordered.size() / 2];
    // Cleared so that the first failure in round order wins. If round 2 fails with A and round 3
    // with B, the row says A even when round 3 is the chosen one.
    row.chosen.failure.clear();
    for (const RateFigures& f : row.rounds) {
        if (row.chosen.failure.empty())
            row.chosen.failure = f.failure;
        row.chosen.processFailed = row.chosen.processFailed || f.processFailed;
    }
    std::vector<double> ones;
    // A round whose lone copy failed is stored as 0 and is left out here: {0, 90, 100} becomes
    // {90, 100} and gives 100. If none is left, the median is 0 and the row has no ratio.
    for (double one : row.oneCopyRounds)
        if (one > 0)
            ones.push_back(one);
    row.oneCopyTrianglesPerSecond = median(ones);
}

json rateFields(const std::vector<RateRow>& rows)
{
    json fields = json::array();
    for (const RateRow& row : rows) {
        const RateFigures& f = row.chosen;
        json copyRates = json::array(), copyFrames = json::array(), copySha256 = json::array(),
             copyFailures = json::array(), copyBytes = json::array(), copyCpu = json::array();
        // Of the chosen round, the frames are summed over its copies, while the seconds are those
        // of its longest copy, since the copies run side by side.
        std::int64_t frames = 0;
        double seconds = 0;
        std::uint64_t allocations = 0;
        for (const CopyFigures& c : f.each) {
            copyRates.push_back(c.trianglesPerSecond);
            copyFrames.push_back(c.frames);
            // An empty text becomes null rather than being dropped, so that index i means the same
            // copy in all six lists.
            copySha256.push_back(c.frameSha256.empty() ? json() : json(c.frameSha256));
            copyFailures.push_back(c.failure.empty() ? json() : json(c.failure));
            copyBytes.push_back(c.privateBytes);
            copyCpu.push_back(c.cpuShare >= 0 ? json(c.cpuShare) : json());
            frames += c.frames;
            seconds = std::max(seconds, c.seconds);
        }
        // Unlike the other totals, allocations are summed over every measured round, so one that
        // happens outside the chosen round still shows.
        for (const RateFigures& r : row.rounds) {
            for (const CopyFigures& c : r.each)
                allocations += c.allocations;
        }
        // Holds every round, failed ones too, in the order measured; the statistics below leave
        // the failed ones out.
        json rounds = json::array();
        for (const RateFigures& r : row.rounds)
            rounds.push_back(r.trianglesPerSecond);
        const double one = row.oneCopyTrianglesPerSecond;
        // One failed round is enough to withhold the ratio, because finishRateRow carries its
        // failure into the chosen figures. Otherwise 360 triangles a second by 4 copies over 100
        // by one gives 3.6.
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
                          {"cpuShare", f.cpuShare >= 0 ? json(f.cpuShare) : json()},
                          {"allocations", allocations},
                          {"copyTrianglesPerSecond", copyRates},
                          {"copyFrames", copyFrames},
                          {"copyFrameSha256", copySha256},
                          {"copyFailures", copyFailures},
                          {"copyPrivateBytes", copyBytes},
                          {"copyCpuShare", copyCpu},
                          {"trianglesPerSecondRounds", rounds},
                          {"oneCopyTrianglesPerSecondRounds", row.oneCopyRounds},
                          {"statistics", {{"trianglesPerSecond", spreadFields(spreadOf(roundRates(row.rounds)))}}}});
    }
    return fields;
}
