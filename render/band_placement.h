#pragma once
// Bands of rows that follow the frame's work. Each share of the drawing order
// counts, per row, the primitives it projected that reach the row; from the sums
// every thread works out the same bands, with about the same count each.
// Each share then sorts its primitives into one bin per band they reach, in
// order, and a band's thread draws the band's bins of every share, in the
// order of the shares.
#include <algorithm>
#include <cstdint>

#include "render/frame_storage.h"

// The rows that the primitives of one share's tally reach, counted by row: +1
// where a primitive's rows begin and -1 below where they end. Written by the
// thread that takes the share; finish() stores the counters touched, and only
// those of the share's last frame are set back to 0, so that a share which
// reaches few rows, or none, costs as little.
class RowTally {
public:
    RowTally(FrameStorage& storage, int share)
        : self_(storage.shares[share]), counts_(storage.rowCounts.get() + std::size_t(share) * FrameStorage::rowStride)
    {
        std::fill(counts_ + self_.firstCount, counts_ + self_.endCount, 0);
    }

    void add(RowSpan span)
    {
        ++counts_[span.first];
        --counts_[span.last + 1];
        firstCount_ = std::min<std::int32_t>(firstCount_, span.first);
        endCount_ = std::max<std::int32_t>(endCount_, span.last + 2);
    }
    // The counters touched; reach: whether the share's own primitives are
    // those counted, so that its rows are known, or else it reaches any row.
    void finish(bool reach)
    {
        const bool any = endCount_ > 0;
        self_.firstCount = any ? firstCount_ : 0;
        self_.endCount = any ? endCount_ : 0;
        self_.reach = reach ? RowBand{self_.firstCount, self_.endCount - 2} : wholeFrame;
    }

private:
    OrderShare& self_;
    std::int32_t* counts_;
    std::int32_t firstCount_ = frameHeight;
    std::int32_t endCount_ = 0;
};

// The primitives one share of the drawing order projects, from position start
// on, each with the rows it reaches, tallied.
class ProjectedRows {
public:
    ProjectedRows(FrameStorage& storage, int share, std::int32_t start)
        : self_(storage.shares[share]), spans_(storage.spans.get() + start), tally_(storage, share)
    {
        self_.primitiveStart = start;
    }

    // The position, among the share's primitives, of the next one added.
    std::int32_t next() const { return count_; }
    void add(RowSpan span)
    {
        spans_[count_++] = span;
        tally_.add(span);
    }
    void finish()
    {
        self_.primitiveCount = count_;
        tally_.finish(true);
    }

private:
    OrderShare& self_;
    RowSpan* spans_;
    RowTally tally_;
    std::int32_t count_ = 0;
};

// This frame's bands, from every share's row counts, into this thread's own layout. A
// row goes to the band in which the middle of its count falls; with nothing
// to draw the bands are even.
void placeBands(const FrameStorage& storage, BandLayout& layout);

// Whether the frame's primitives are few enough that each band looks through
// all of them, the shares unbinned: then binning them, and the barrier after
// it, would cost more than the look. Alike on every thread once every share
// has projected.
bool bandsLookThroughAll(const FrameStorage& storage);

// Sorts a share's primitives into one bin per band they reach, each bin in the
// order of the primitives. Where they reach more bands than the bins hold, the
// share is left unbinned and each band looks through all its primitives.
void binShare(FrameStorage& storage, int share, const BandLayout& layout);

// Draws one band: every primitive of every share that reaches it, in the order of
// the shares and of their primitives, as draw(position, band); from the bins
// where the shares were binned this frame (binned), else looking through all.
template <typename Draw>
void drawBand(const FrameStorage& storage, int band, const RowBand& rows, bool binned, Draw&& draw)
{
    for (int c = 0; c < storage.shareCount; ++c) {
        const OrderShare& from = storage.shares[c];
        if (from.reach.first > rows.last || from.reach.last < rows.first)
            continue;
        if (binned && from.binned) {
            const std::int32_t* const starts = storage.binStarts.get() + std::size_t(c) * FrameStorage::binStride;
            const std::uint32_t* const bins = storage.bins.get() + 2 * std::size_t(from.primitiveStart);
            const std::int32_t end = starts[band + 1];
            for (std::int32_t k = starts[band]; k < end; ++k)
                draw(from.primitiveStart + std::int32_t(bins[k]), rows);
        } else {
            const RowSpan* const spans = storage.spans.get() + from.primitiveStart;
            for (std::int32_t i = 0; i < from.primitiveCount; ++i)
                if (spans[i].meets(rows))
                    draw(from.primitiveStart + i, rows);
        }
    }
}
