// The score of the standard set on made-up rates with known answers.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

#include "tools/bench/standard_set.h"

namespace {
// The reference rates, those of one mode times factor and the rest times rest.
void scaledRates(double (&rates)[standardRows], int mode, double factor, double rest)
{
    for (std::size_t i = 0; i < standardRows; ++i)
        rates[i] = referenceRates[i].trianglesPerSecond * (referenceRates[i].mode == mode ? factor : rest);
}
}

TEST(StandardSetTest, TheScoreIsTheGeometricMeanOverTheReference)
{
    const struct {
        const char* name;
        double factor;  // mode 3's rows over the reference
        double rest;    // every other row's
        double mode3;
        double others;
        double overall;
    } cases[] = {
        {"the reference machine", 1, 1, 1000, 1000, 1000},
        {"twice as fast everywhere", 2, 2, 2000, 2000, 2000},
        {"one mode four times as fast", 4, 1, 4000, 1000, 1000 * std::pow(4.0, 1.0 / 7)},
        {"a mode that stopped leaves no overall score", 0, 2, 0, 2000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double rates[standardRows];
        scaledRates(rates, 3, c.factor, c.rest);
        const StandardScore score = standardScore(rates);
        for (std::size_t m = 0; m < std::size(standardModes); ++m)
            EXPECT_NEAR(score.modes[m], standardModes[m] == 3 ? c.mode3 : c.others, 1e-9) << "mode " << m;
        EXPECT_NEAR(score.overall, c.overall, 1e-9);
    }
}

TEST(StandardSetTest, EveryMeshAndModeHasARowOfEachKindAndARunWithoutCopiesScoresItsSpeedRows)
{
    for (std::size_t mesh = 0; mesh < std::size(standardMeshes); ++mesh) {
        for (int mode : standardModes) {
            int one = 0, every = 0, rate = 0;
            for (const ReferenceRate& r : referenceRates) {
                if (std::size_t(r.mesh) != mesh || r.mode != mode)
                    continue;
                one += !r.rate && r.threads == 1;
                every += !r.rate && r.threads == 0;
                rate += r.rate && r.threads == standardRateCopies;
            }
            EXPECT_EQ(one * 100 + every * 10 + rate, 111) << "mesh " << mesh << " mode " << mode;
        }
    }
    // The speed rows twice as fast as the reference, the rate rows missing:
    // no score with them, 2000 without them.
    double rates[standardRows];
    for (std::size_t i = 0; i < standardRows; ++i)
        rates[i] = referenceRates[i].rate ? 0 : 2 * referenceRates[i].trianglesPerSecond;
    EXPECT_EQ(standardScore(rates).overall, 0);
    const StandardScore speed = standardScore(rates, false);
    EXPECT_NEAR(speed.overall, 2000, 1e-9);
    for (double modeScore : speed.modes)
        EXPECT_NEAR(modeScore, 2000, 1e-9);
}
