#include "render/band_placement.h"

void placeBands(const FrameStorage& storage, BandLayout& layout)
{
    const int size = storage.bandCount;
    // The shares' counts added up by row, each share over the counters it touched.
    std::int64_t change[frameHeight + 1] = {};
    for (int c = 0; c < storage.shareCount; ++c) {
        const OrderShare& share = storage.shares[c];
        const std::int32_t* const counts = storage.rowCounts.get() + std::size_t(c) * FrameStorage::rowStride;
        for (std::int32_t y = share.firstCount; y < share.endCount; ++y)
            change[y] += counts[y];
    }
    std::int64_t reaching[frameHeight];
    std::int64_t total = 0;
    std::int64_t running = 0;
    for (int y = 0; y < frameHeight; ++y) {
        running += change[y];
        reaching[y] = running;
        total += running;
    }
    std::uint16_t* const bandOf = layout.bandOfRow;
    RowBand* const bands = layout.bands;
    std::fill_n(bands, size, RowBand{frameHeight, -1});
    // Row y goes to band (2 * before + reaching[y]) * size / (2 * total), or
    // y * size / frameHeight with nothing to draw, at most the last; both
    // grow with y, so each row's band is found by stepping on from the band
    // of the row above, with a product where the quotient was: the same band,
    // with no division per row.
    const std::int64_t whole = total ? 2 * total : frameHeight;
    std::int64_t before = 0;
    int b = 0;
    for (int y = 0; y < frameHeight; ++y) {
        const std::int64_t at = (total ? 2 * before + reaching[y] : y) * size;
        while (b + 1 < size && (b + 1) * whole <= at)
            ++b;
        bandOf[y] = std::uint16_t(b);
        bands[b].first = std::min(bands[b].first, y);
        bands[b].last = y;
        before += reaching[y];
    }
}

bool bandsLookThroughAll(const FrameStorage& storage)
{
    // A look at one primitive's rows costs about a nanosecond, and each thread
    // looks through all of them for each of its bands; below this count that
    // is less than a barrier.
    constexpr std::int32_t lookedThrough = 4096;
    std::int32_t total = 0;
    for (int c = 0; c < storage.shareCount; ++c)
        total += storage.shares[c].primitiveCount;
    return total <= lookedThrough;
}

void binShare(FrameStorage& storage, int share, const BandLayout& layout)
{
    OrderShare& self = storage.shares[share];
    const int size = storage.bandCount;
    const std::uint16_t* const bandOf = layout.bandOfRow;
    std::int32_t* const starts = storage.binStarts.get() + std::size_t(share) * FrameStorage::binStride;
    const RowSpan* const spans = storage.spans.get() + self.primitiveStart;
    std::fill_n(starts, size + 1, 0);
    for (std::int32_t i = 0; i < self.primitiveCount; ++i)
        for (int b = bandOf[spans[i].first]; b <= bandOf[spans[i].last]; ++b)
            ++starts[b + 1];
    for (int b = 0; b < size; ++b)
        starts[b + 1] += starts[b];
    self.binned = starts[size] <= 2 * self.primitiveCount;
    if (!self.binned)
        return;
    std::uint32_t* const bins = storage.bins.get() + 2 * std::size_t(self.primitiveStart);
    for (std::int32_t i = 0; i < self.primitiveCount; ++i)
        for (int b = bandOf[spans[i].first]; b <= bandOf[spans[i].last]; ++b)
            bins[starts[b]++] = std::uint32_t(i);
    // Each start has moved on to the next bin's; move them back.
    for (int b = size; b > 0; --b)
        starts[b] = starts[b - 1];
    starts[0] = 0;
}
