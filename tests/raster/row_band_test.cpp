// Every rasterizer held to bands of rows, band after band, writes exactly the
// frame (and ZBuffer) it writes on the whole frame at once: the same pixels,
// the same values, and for the additive line the same sums.
#include "raster/row_band.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "raster/depth_triangle.h"
#include "raster/lines.h"
#include "raster/shaded_triangle.h"
#include "tests/support/frame_test.h"

namespace {
// Bands that split the frame into count parts of nearly equal height, as the
// drawing threads do; count need not divide the 480 rows.
std::vector<RowBand> equalBands(int count)
{
    std::vector<RowBand> bands;
    for (int i = 0; i < count; ++i)
        bands.push_back({i * frameHeight / count, (i + 1) * frameHeight / count - 1});
    return bands;
}

// Partitions aimed at the edges: one-row bands around rows where shapes
// start and end, the frame's first and last row alone, and empty bands.
std::vector<std::vector<RowBand>> partitions()
{
    std::vector<std::vector<RowBand>> all;
    for (int count : {2, 3, 7, 16, 480})
        all.push_back(equalBands(count));
    all.push_back({{0, 0}, {1, 99}, {100, 100}, {101, 101}, {102, 478}, {479, 479}});
    all.push_back({{0, 239}, {240, 239}, {240, 240}, {241, 479}});
    return all;
}

using Drawing = std::function<void(const RowBand&)>;

class RowBandTest : public FrameTest {
protected:
    // Draws once on the whole frame and once band by band from the same start,
    // and expects the same frame and ZBuffer for every partition.
    void expectBandsDrawTheWholeFrame(const Drawing& draw)
    {
        std::vector<std::uint8_t> start(FrameBuffer, FrameBuffer + frameBytes);
        clearZBuffer();
        draw(wholeFrame);
        const std::vector<std::uint8_t> whole(FrameBuffer, FrameBuffer + frameBytes);
        const std::vector<float> wholeDepths(ZBuffer, ZBuffer + frameBytes);
        for (const std::vector<RowBand>& bands : partitions()) {
            SCOPED_TRACE(std::to_string(bands.size()) + " bands");
            std::copy(start.begin(), start.end(), FrameBuffer);
            clearZBuffer();
            for (const RowBand& band : bands)
                draw(band);
            EXPECT_EQ(frameDifference(whole.data(), FrameBuffer, "whole frame", "bands"), "");
            EXPECT_EQ(depthDifference(wholeDepths.data(), ZBuffer, "whole frame", "bands"), "");
        }
    }
};

// Coordinates mostly on the frame, some well off it, many right on the rows
// where bands meet.
struct Coordinates {
    std::mt19937 random{20261222};
    std::int32_t column() { return pick(-200, 840); }
    std::int32_t row()
    {
        static const std::int32_t edges[] = {0, 1, 68, 69, 99, 100, 101, 159, 160, 239, 240, 478, 479, 480};
        if (random() % 3 == 0)
            return edges[random() % std::size(edges)];
        return pick(-150, 630);
    }
    std::int32_t shade() { return pick(0, 255); }
    std::int32_t pick(std::int32_t low, std::int32_t high)
    {
        return low + std::int32_t(random() % std::uint32_t(high - low + 1));
    }
};
}

TEST_F(RowBandTest, GouraudTrianglesAreTheSameDrawnByBands)
{
    Coordinates c;
    std::vector<ShadedPoint> corners;
    for (int i = 0; i < 600; ++i)
        corners.push_back({c.column(), c.row(), c.shade()});
    // A triangle on one row, one a row high, and a tall thin one across every band.
    corners.insert(corners.end(), {{10, 100, 5},
                                   {300, 100, 9},
                                   {100, 100, 200},
                                   {10, 239, 5},
                                   {300, 240, 9},
                                   {100, 239, 200},
                                   {320, -500, 10},
                                   {321, 900, 250},
                                   {322, 240, 100}});
    expectBandsDrawTheWholeFrame([&](const RowBand& band) {
        for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
            const ShadedPoint* const three[3] = {&corners[i], &corners[i + 1], &corners[i + 2]};
            drawShadedTriangle(three, band);
        }
    });
}

TEST_F(RowBandTest, DepthTrianglesAreTheSameDrawnByBands)
{
    Coordinates c;
    std::vector<DepthPoint> corners;
    for (int i = 0; i < 600; ++i)
        corners.push_back({float(c.column()) + 0.5f * float(i % 2), float(c.row()) + 0.25f * float(i % 3),
                           float(c.pick(1, 100)) / 1000.0f, c.shade()});
    corners.insert(corners.end(), {{10, 100, 0.05f, 5},
                                   {300, 100, 0.05f, 9},
                                   {100, 100, 0.05f, 200},
                                   {320, -500.5f, 0.01f, 10},
                                   {321, 900, 0.09f, 250},
                                   {322, 240, 0.02f, 100}});
    expectBandsDrawTheWholeFrame([&](const RowBand& band) {
        for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
            const DepthPoint* const three[3] = {&corners[i], &corners[i + 1], &corners[i + 2]};
            drawDepthTriangle(three, band);
        }
    });
}

TEST_F(RowBandTest, SolidAndAntialiasedLinesAreTheSameDrawnByBands)
{
    Coordinates c;
    std::vector<float> ends;
    for (int i = 0; i < 4 * 900; ++i)
        ends.push_back(i % 2 ? float(c.row()) + 0.5f : float(c.column()));
    // Straight lines along and across band edges, and the diagonals.
    ends.insert(ends.end(), {10, 240, 600, 240, 5, 0, 5, 479, 0, 0, 479, 479, 639, 0, 160, 479, 0, 239, 639, 241});
    for (bool antialiased : {false, true}) {
        SCOPED_TRACE(antialiased ? "antialiased" : "solid");
        expectBandsDrawTheWholeFrame([&](const RowBand& band) {
            for (std::size_t i = 0; i + 3 < ends.size(); i += 4) {
                if (antialiased)
                    drawClippedAALine(ends[i], ends[i + 1], ends[i + 2], ends[i + 3], band);
                else
                    drawClippedLine(ends[i], ends[i + 1], ends[i + 2], ends[i + 3], int(i / 4) % 256, band);
            }
        });
    }
}
