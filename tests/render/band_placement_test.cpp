#include "render/band_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "display/frame.h"

namespace {
// Row spans spread over the shares of a storage, as a projection stage tallies them.
struct Tallied {
    int shares;
    std::vector<RowSpan> spans;  // span k goes to share k % shares, or of as many as the storage has
};

// The band of each row as the rule says: the band in which the middle of the
// row's count falls, (2 * before + reaching) * size / (2 * total), at most
// the last; y * size / frameHeight with nothing counted.
std::vector<int> bandsByQuotient(const std::vector<RowSpan>& spans, int size)
{
    std::vector<std::int64_t> reaching(frameHeight, 0);
    for (const RowSpan& span : spans)
        for (int y = span.first; y <= span.last; ++y)
            ++reaching[std::size_t(y)];
    std::int64_t total = 0;
    for (std::int64_t count : reaching)
        total += count;
    std::vector<int> bandOf(frameHeight);
    std::int64_t before = 0;
    for (int y = 0; y < frameHeight; ++y) {
        const std::int64_t band =
            total ? (2 * before + reaching[std::size_t(y)]) * size / (2 * total) : std::int64_t(y) * size / frameHeight;
        bandOf[std::size_t(y)] = int(std::min<std::int64_t>(band, size - 1));
        before += reaching[std::size_t(y)];
    }
    return bandOf;
}
}

TEST(BandPlacementTest, EachRowGoesToTheBandInWhichTheMiddleOfItsCountFalls)
{
    std::uint32_t seed = 12345;
    const auto next = [&](int below) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % std::uint32_t(below));
    };
    std::vector<RowSpan> scattered;
    for (int k = 0; k < 500; ++k) {
        const int first = next(frameHeight);
        scattered.push_back({std::int16_t(first), std::int16_t(std::min(frameHeight - 1, first + next(60)))});
    }
    std::vector<RowSpan> low(40, RowSpan{std::int16_t(frameHeight - 3), std::int16_t(frameHeight - 1)});
    const Tallied cases[] = {
        {8, {}}, {8, {{0, frameHeight - 1}}}, {3, {{100, 100}}}, {8, low}, {20, scattered},
    };
    Object empty;
    for (const Tallied& c : cases)
        for (int team : {1, 3, 15, 64}) {
            FrameStorage storage(empty, team);
            storage.setTeam(team);
            const int shares = std::min(c.shares, storage.shareCount);
            for (int share = 0; share < storage.shareCount; ++share) {
                RowTally tally(storage, share);
                for (std::size_t k = std::size_t(share); k < c.spans.size(); k += std::size_t(shares))
                    if (share < shares)
                        tally.add(c.spans[k]);
                tally.finish(true);
            }
            BandLayout layout;
            placeBands(storage, layout);
            const std::vector<int> expected = bandsByQuotient(c.spans, storage.bandCount);
            for (int y = 0; y < frameHeight; ++y) {
                const int band = expected[std::size_t(y)];
                ASSERT_EQ(layout.bandOfRow[y], band) << c.spans.size() << " spans, team of " << team << ", row " << y;
                ASSERT_LE(layout.bands[band].first, y);
                ASSERT_GE(layout.bands[band].last, y);
            }
            for (int b = 0; b < storage.bandCount; ++b)
                if (layout.bands[b].first <= layout.bands[b].last) {
                    EXPECT_EQ(expected[std::size_t(layout.bands[b].first)], b);
                    EXPECT_EQ(expected[std::size_t(layout.bands[b].last)], b);
                }
        }
}
