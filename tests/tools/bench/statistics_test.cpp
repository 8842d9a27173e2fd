// The statistics of rounds on made-up figures whose answers are known: the
// spread, Student's interval, and the rank interval of a ratio, with the
// critical values of the Mann-Whitney tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/bench/statistics.h"

TEST(StatisticsTest, SpreadOfRoundsWithKnownAnswers)
{
    // Mean 3, sample deviation sqrt(2.5), t(4) = 2.776445.
    const Spread s = spreadOf({5, 1, 4, 2, 3});
    EXPECT_EQ(s.count, 5);
    EXPECT_DOUBLE_EQ(s.median, 3);
    EXPECT_DOUBLE_EQ(s.mean, 3);
    EXPECT_DOUBLE_EQ(s.minimum, 1);
    EXPECT_DOUBLE_EQ(s.maximum, 5);
    EXPECT_NEAR(s.standardDeviation, 1.5811388, 1e-7);
    ASSERT_TRUE(s.bounded);
    EXPECT_NEAR(s.lower, 3 - 1.9632432, 1e-6);
    EXPECT_NEAR(s.upper, 3 + 1.9632432, 1e-6);
    EXPECT_NEAR(relativeRange(s), 4.0 / 3.0, 1e-12);
}

TEST(StatisticsTest, AnEvenCountTakesTheMiddlePairAndOneRoundHasNoInterval)
{
    const Spread even = spreadOf({10, 40, 20, 30});
    EXPECT_DOUBLE_EQ(even.median, 25);
    EXPECT_NEAR(even.upper - even.mean, 3.182446 * 12.909944 / 2, 1e-5);

    const Spread one = spreadOf({7});
    EXPECT_EQ(one.count, 1);
    EXPECT_DOUBLE_EQ(one.median, 7);
    EXPECT_DOUBLE_EQ(one.standardDeviation, 0);
    EXPECT_FALSE(one.bounded);
    EXPECT_DOUBLE_EQ(relativeRange(one), 0);
    EXPECT_EQ(spreadOf({}).count, 0);
}

TEST(StatisticsTest, StudentQuantilesFromTheTableAndBeyondIt)
{
    EXPECT_NEAR(studentT95(1), 12.706, 1e-3);
    EXPECT_NEAR(studentT95(30), 2.042, 1e-3);
    EXPECT_NEAR(studentT95(60), 2.000, 1e-3);
    EXPECT_NEAR(studentT95(120), 1.980, 1e-3);
    EXPECT_NEAR(studentT95(100000), 1.960, 1e-3);
}

struct RankCase {
    int n, m, k;
};
// k - 1 is the table's critical value of U for a two-sided test at 5 %.
const RankCase rankCases[] = {
    {3, 3, 0}, {3, 4, 0},  {3, 5, 1},    {4, 4, 1},     {5, 5, 3},
    {6, 6, 6}, {8, 8, 14}, {10, 10, 24}, {20, 20, 128}, {5, 10, 9},
};

TEST(StatisticsTest, RankOfTheIntervalEndsMatchesTheMannWhitneyTables)
{
    for (const RankCase& c : rankCases) {
        SCOPED_TRACE(std::to_string(c.n) + " against " + std::to_string(c.m));
        EXPECT_EQ(mannWhitneyRank(c.n, c.m), c.k);
        EXPECT_EQ(mannWhitneyRank(c.m, c.n), c.k);
    }
    // Beyond the exact counts the normal approximation goes on where they end.
    EXPECT_NEAR(mannWhitneyRank(31, 31), mannWhitneyRank(30, 30) + 30, 8);
}

TEST(StatisticsTest, RatioOfRoundsWithItsInterval)
{
    // Every ratio b / a is one of 1.1 ... 1.5, five times each: the median is
    // 1.3, and with k = 3 the ends are the 3rd and the 23rd of the 25.
    const RatioInterval r = ratioInterval({10, 10, 10, 10, 10}, {11, 12, 13, 14, 15});
    EXPECT_NEAR(r.ratio, 1.3, 1e-12);
    ASSERT_TRUE(r.bounded);
    EXPECT_NEAR(r.lower, 1.1, 1e-12);
    EXPECT_NEAR(r.upper, 1.5, 1e-12);

    // Rounds that overlap give an interval around 1.
    const RatioInterval same = ratioInterval({100, 104, 98, 101, 97}, {99, 103, 100, 96, 102});
    ASSERT_TRUE(same.bounded);
    EXPECT_LT(same.lower, 1);
    EXPECT_GT(same.upper, 1);

    // Three rounds a side cannot reach 95 %.
    const RatioInterval few = ratioInterval({1, 2, 3}, {4, 5, 6});
    EXPECT_FALSE(few.bounded);
    EXPECT_GT(few.ratio, 1);
    EXPECT_EQ(ratioInterval({}, {1}).ratio, 0);
    EXPECT_EQ(ratioInterval({0, 1}, {1, 2}).ratio, 0);
}

TEST(StatisticsTest, TheRatioOfManyRoundsIsTheMedianOfEveryPairWithoutKeepingThem)
{
    // Against a search through every pair: the same ends to the last bit.
    std::vector<double> a, b;
    for (int i = 0; i < 40; ++i) {
        a.push_back(100 + (i * 37) % 23 + 0.25 * i);
        b.push_back(104 + (i * 11) % 29 - 0.5 * (i % 3));
    }
    std::vector<double> logs;
    for (double x : a)
        for (double y : b)
            logs.push_back(std::log(y) - std::log(x));
    std::sort(logs.begin(), logs.end());
    const RatioInterval r = ratioInterval(a, b);
    const std::size_t n = logs.size(), k = std::size_t(mannWhitneyRank(40, 40));
    EXPECT_EQ(r.ratio, std::exp((logs[n / 2 - 1] + logs[n / 2]) / 2));
    EXPECT_EQ(r.lower, std::exp(logs[k - 1]));
    EXPECT_EQ(r.upper, std::exp(logs[n - k]));
    // Odd counts, equal rounds and rates below 1 too.
    const RatioInterval odd = ratioInterval({0.5, 0.5, 0.25}, {0.5, 0.125, 1, 2, 0.5});
    EXPECT_DOUBLE_EQ(odd.ratio, 2.0);
}
