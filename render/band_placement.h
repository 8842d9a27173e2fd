#pragma once
// Bands of rows that follow the frame's work. Each piece of the drawing order
// counts, per row, the things it projected that reach the row; from the sums
// every thread works out the same bands, with about the same count each.
// Each piece then sorts its things into one bin per band they reach, in
// order, and a band's thread draws the band's bins of every piece, in the
// order of the pieces.
#include <algorithm>
#include <cstdint>

#include "render/frame_pieces.h"

// The things one piece of the drawing order projects, with the rows each
// reaches counted by row: +1 where its rows begin and -1 below where they
// end. Written by the thread that takes the piece; finish() stores the count.
class ProjectedRows {
public:
    ProjectedRows(TeamPieces& pieces, int piece, std::int32_t start)
        : self(pieces.drawPieces[piece]), spans(pieces.spans.get() + start),
          counts(pieces.rowCounts.get() + std::size_t(piece) * TeamPieces::rowStride)
    {
        std::fill_n(counts, frameHeight + 1, 0);
        self.thingStart = start;
    }

    // The position, among the piece's things, of the next one added.
    std::int32_t next() const { return count; }
    void add(RowSpan span)
    {
        spans[count++] = span;
        ++counts[span.first];
        --counts[span.last + 1];
    }
    void finish() { self.thingCount = count; }

private:
    DrawPiece& self;
    RowSpan* spans;
    std::int32_t* counts;
    std::int32_t count = 0;
};

// This frame's bands, from every piece's row counts, into this thread's own layout. A
// row goes to the band in which the middle of its count falls; with nothing
// to draw the bands are even.
void placeBands(const TeamPieces& pieces, BandLayout& layout);

// Sorts a piece's things into one bin per band they reach, each bin in the
// order of the things. Where they reach more bands than the bins hold, the
// piece is left unbinned and each band looks through all its things.
void binPiece(TeamPieces& pieces, int piece, const BandLayout& layout);

// Draws one band: every thing of every piece that reaches it, in the order of
// the pieces and of their things, as draw(position, band).
template <typename Draw>
void drawBand(const TeamPieces& pieces, int band, const RowBand& rows, Draw&& draw)
{
    for (int c = 0; c < pieces.chunkCount; ++c) {
        const DrawPiece& from = pieces.drawPieces[c];
        if (from.binned) {
            const std::int32_t* const starts = pieces.binStarts.get() + std::size_t(c) * TeamPieces::binStride;
            const std::uint32_t* const bins = pieces.bins.get() + 2 * std::size_t(from.thingStart);
            const std::int32_t end = starts[band + 1];
            for (std::int32_t k = starts[band]; k < end; ++k)
                draw(from.thingStart + std::int32_t(bins[k]), rows);
        } else {
            const RowSpan* const spans = pieces.spans.get() + from.thingStart;
            for (std::int32_t i = 0; i < from.thingCount; ++i)
                if (spans[i].meets(rows))
                    draw(from.thingStart + i, rows);
        }
    }
}
