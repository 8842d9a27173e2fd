#include "tools/bench/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {
// Two-sided 95 % quantiles of Student's t for 1 to 30 degrees of freedom.
const double tTable[30] = {12.706205, 4.302653, 3.182446, 2.776445, 2.570582, 2.446912, 2.364624, 2.306004,
                           2.262157,  2.228139, 2.200985, 2.178813, 2.160369, 2.144787, 2.131450, 2.119905,
                           2.109816,  2.100922, 2.093024, 2.085963, 2.079614, 2.073873, 2.068658, 2.063899,
                           2.059539,  2.055529, 2.051831, 2.048407, 2.045230, 2.042272};
constexpr double z975 = 1.959963985;  // the normal quantile of 97.5 %

// Beyond this many rounds in all the exact counts of U would outgrow 64 bits.
constexpr int exactRoundLimit = 60;

// Needs a sorted, non-empty vector: with n = 0 the index n / 2 - 1 would wrap around. Both callers
// return early on empty input.
double medianOfSorted(const std::vector<double>& sorted)
{
    const std::size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}
}

Spread spreadOf(std::vector<double> values)
{
    Spread s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.count = int(values.size());
    s.median = medianOfSorted(values);
    s.minimum = values.front();
    s.maximum = values.back();
    double sum = 0;
    for (double v : values)
        sum += v;
    s.mean = sum / s.count;
    // One value has no deviation, and count - 1 would divide by zero, so the interval collapses
    // onto the mean.
    if (s.count < 2) {
        s.lower = s.upper = s.mean;
        return s;
    }
    double squares = 0;
    for (double v : values)
        squares += (v - s.mean) * (v - s.mean);
    s.standardDeviation = std::sqrt(squares / (s.count - 1));
    // For 10, 12 and 14 the mean is 12 and the deviation 2, so half is 4.303 * 2 / sqrt(3), about
    // 4.97, and the interval runs from 7.03 to 16.97.
    const double half = studentT95(s.count - 1) * s.standardDeviation / std::sqrt(double(s.count));
    s.bounded = true;
    s.lower = s.mean - half;
    s.upper = s.mean + half;
    return s;
}

double relativeRange(const Spread& spread)
{
    // 90, 100 and 110 give 20 / 100 = 0.2.
    return spread.count > 1 && spread.median > 0 ? (spread.maximum - spread.minimum) / spread.median : 0;
}

double studentT95(int degreesOfFreedom)
{
    if (degreesOfFreedom <= 30)
        return tTable[std::max(degreesOfFreedom, 1) - 1];
    // The Cornish-Fisher expansion, within 1e-4 of the quantile from 30 on.
    const double z = z975, df = degreesOfFreedom;
    return z + (z * z * z + z) / (4 * df) + (5 * std::pow(z, 5) + 16 * z * z * z + 3 * z) / (96 * df * df);
}

int mannWhitneyRank(int n, int m)
{
    if (n < 1 || m < 1)
        return 0;
    // The normal approximation of U replaces counting here: 40 against 40 has mean 800 and
    // deviation about 103.9, which gives rank 596.
    if (n + m > exactRoundLimit) {
        const double mean = double(n) * m / 2;
        const double sd = std::sqrt(double(n) * m * (n + m + 1) / 12.0);
        return std::max(0, int(std::floor(mean - z975 * sd)));
    }
    // ways[u]: the orderings of n rounds of A among m of B with U = u, built
    // one round at a time: ways(i, j) = ways(i - 1, j) shifted by j + ways(i, j - 1).
    std::vector<std::vector<std::uint64_t>> row(std::size_t(m) + 1, std::vector<std::uint64_t>(1, 1));
    for (int i = 1; i <= n; ++i) {
        std::vector<std::vector<std::uint64_t>> next(std::size_t(m) + 1);
        next[0] = {1};
        for (int j = 1; j <= m; ++j) {
            // U runs from 0 to i * j, hence the extra element; the shifted counts from row[j] end
            // exactly at the last one.
            std::vector<std::uint64_t> ways(std::size_t(i) * j + 1, 0);
            for (std::size_t u = 0; u < row[j].size(); ++u)
                ways[u + j] += row[j][u];
            for (std::size_t u = 0; u < next[j - 1].size(); ++u)
                ways[u] += next[j - 1][u];
            next[j] = std::move(ways);
        }
        row = std::move(next);
    }
    const std::vector<std::uint64_t>& ways = row[m];
    double total = 0;
    for (std::uint64_t w : ways)
        total += double(w);
    // The largest k with P(U <= k - 1) <= 2.5 %.
    int k = 0;
    // Five against five has 252 orderings, and the running counts are 1, 2, 4, 7. 4 / 252 is
    // within 2.5 % and 7 / 252 is not, so k is 3. Three against three gives 0, as 1 / 20 is
    // already too much.
    double below = 0;
    for (std::size_t u = 0; u < ways.size(); ++u) {
        below += double(ways[u]);
        if (below / total > 0.025)
            break;
        k = int(u) + 1;
    }
    return k;
}

namespace {
// Doubles in an order that integers keep, so that a search over the integers
// visits every double between two ends in at most 64 steps.
std::int64_t orderedBits(double value)
{
    std::int64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits - 1 : bits;
}

double fromOrderedBits(std::int64_t bits)
{
    if (bits < 0)
        bits = std::numeric_limits<std::int64_t>::min() - bits - 1;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The differences y[j] - x[i] of two ascending lists, each computed once as a
// double, not above limit. y[j] - x[i] grows with j and shrinks with i, and
// so does its rounded value: the y within limit of x[i] are more the larger
// x[i] is, and one pass over both lists counts them.
std::uint64_t differencesUpTo(const std::vector<double>& x, const std::vector<double>& y, double limit)
{
    std::uint64_t count = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        while (j < y.size() && y[j] - x[i] <= limit)
            ++j;
        count += j;
    }
    return count;
}

// The k-th smallest (from 1) of every difference y[j] - x[i]: without
// keeping the n × m differences, so that rows of many rounds take time in
// their sum, not their product.
double kthDifference(const std::vector<double>& x, const std::vector<double>& y, std::uint64_t k)
{
    std::int64_t low = orderedBits(y.front() - x.back()), high = orderedBits(y.back() - x.front());
    while (low < high) {
        const std::int64_t middle = low + std::int64_t((std::uint64_t(high) - std::uint64_t(low)) / 2);
        if (differencesUpTo(x, y, fromOrderedBits(middle)) >= k)
            high = middle;
        else
            low = middle + 1;
    }
    return fromOrderedBits(low);
}
}

RatioInterval ratioInterval(const std::vector<double>& a, const std::vector<double>& b)
{
    RatioInterval r;
    if (a.empty() || b.empty())
        return r;
    std::vector<double> x, y;
    for (double v : a) {
        if (!(v > 0))
            return r;
        x.push_back(std::log(v));
    }
    for (double v : b) {
        if (!(v > 0))
            return r;
        y.push_back(std::log(v));
    }
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    const std::uint64_t pairs = std::uint64_t(x.size()) * y.size();
    const double median = pairs % 2 ? kthDifference(x, y, pairs / 2 + 1)
                                    : (kthDifference(x, y, pairs / 2) + kthDifference(x, y, pairs / 2 + 1)) / 2;
    r.ratio = std::exp(median);
    const int k = mannWhitneyRank(int(std::min<std::size_t>(a.size(), INT32_MAX)),
                                  int(std::min<std::size_t>(b.size(), INT32_MAX)));
    if (k >= 1) {
        r.bounded = true;
        r.lower = std::exp(kthDifference(x, y, std::uint64_t(k)));
        r.upper = std::exp(kthDifference(x, y, pairs + 1 - std::uint64_t(k)));
    }
    return r;
}
