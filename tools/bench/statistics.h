#pragma once
// What the rounds of a figure say: their spread, and how sure a reader can be
// of the figure and of the ratio between two results. Every answer follows
// from the rounds alone, so the same rounds give the same interval everywhere.
#include <vector>

struct Spread {
    int count = 0;  // rounds
    double median = 0;
    double mean = 0;
    double minimum = 0;
    double maximum = 0;
    double standardDeviation = 0;  // the sample's, over count - 1; 0 for one round
    // The 95 % confidence interval of the mean, from Student's t with count - 1
    // degrees of freedom; bounded needs two rounds or more.
    bool bounded = false;
    double lower = 0;
    double upper = 0;
};
// The spread of the values; all zeros for none.
Spread spreadOf(std::vector<double> values);

// (maximum - minimum) / median, the share by which the rounds spread; 0 for
// fewer than two rounds or a median of 0.
double relativeRange(const Spread& spread);

// Student's t for a two-sided 95 % interval at these degrees of freedom (above 0).
double studentT95(int degreesOfFreedom);

// The ratio of two sets of rounds, b over a, as the Hodges-Lehmann estimate:
// the median of every ratio b[j] / a[i]. Its 95 % interval comes from the
// exact distribution of the Mann-Whitney U statistic (a normal approximation
// beyond 60 rounds in all): the k-th smallest and k-th largest of those
// ratios, with k the largest count for which U falls below k with at most
// 2.5 % chance. It assumes only that B's rounds are A's scaled by one factor,
// not that either is normal. Too few rounds give no interval (bounded false):
// 5 against 5 do, 3 against 3 or 3 against 4 do not.
struct RatioInterval {
    double ratio = 0;
    bool bounded = false;
    double lower = 0;
    double upper = 0;
};
// Nothing measured (an empty side, a rate not above 0) gives ratio 0.
RatioInterval ratioInterval(const std::vector<double>& a, const std::vector<double>& b);

// The rank k of the interval's ends for n and m rounds: 0 when none reaches 95 %.
int mannWhitneyRank(int n, int m);
