#include "raster/depth_span.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "display/frame.h"
#include "raster/cpu_path.h"

namespace {
// The span as the rasterizer walks it: one rounded float sum per column.
void walkSpan(std::uint8_t* pixels, float* depths, int x, int end, float z, float s, float dz, float ds)
{
    for (; x <= end; ++x) {
        if (passesDepthTest(z, depths[x])) {
            depths[x] = z;
            pixels[x] = std::uint8_t(std::int32_t(s));
        }
        s = float(double(s) + double(ds));
        z = float(double(z) + double(dz));
    }
}

struct Span {
    int x, end;
    float z, s, dz, ds;
};

// Spans where the series the wide paths form are easy to get wrong: starts and
// steps on binade boundaries, steps that are exact ties at the start's spacing
// (from even and odd significands), steps too small to move the value, zero,
// subnormal and negative starts, and chains that cross zero.
class SpanSource {
public:
    explicit SpanSource(std::uint32_t seed) : random_(seed) {}

    Span next()
    {
        Span span;
        span.x = int(between(0, 639));
        span.end = std::min(639, span.x + int(std::pow(2.0, between(0, 10))) - 1);
        span.z = depth();
        span.s = shade();
        const int columns = std::max(1, span.end - span.x);
        span.dz = step(span.z, float((double(depth()) - double(span.z)) / columns));
        span.ds = step(span.s, float((double(shade()) - double(span.s)) / columns));
        return span;
    }

private:
    float depth()
    {
        const double kind = unit();
        if (kind < 0.05)
            return float(between(-0.01, 0.01));
        if (kind < 0.08)
            return std::bit_cast<float>(std::uint32_t(between(0, 1 << 23)));  // subnormal
        if (kind < 0.12)
            return std::ldexp(1.0f, -int(between(4, 12)));  // a power of two
        if (kind < 0.14)
            return 0.0f;
        return float(between(0.001, 0.1));
    }
    float shade()
    {
        const double kind = unit();
        if (kind < 0.15)
            return float(std::ldexp(1.0, int(between(0, 8))));  // 1 to 128: binade ends
        if (kind < 0.2)
            return float(between(-300, 300));
        return float(std::int32_t(between(0, 256)));
    }
    // Now and then a step of exactly half the start's spacing plus a whole
    // number of spacings, or too small to move it, or nothing.
    float step(float start, float d)
    {
        const double kind = unit();
        if (kind < 0.3 && start != 0 && std::isfinite(start)) {
            int exponent;
            std::frexp(start, &exponent);
            const double spacing = std::ldexp(1.0, exponent - 24);
            if (kind < 0.2)
                return float((std::floor(double(d) / spacing) + 0.5) * spacing);
            if (kind < 0.25)
                return float(spacing * between(-0.49, 0.49));
        }
        if (kind < 0.32)
            return 0.0f;
        return d;
    }
    double unit() { return double(random_() >> 8) / 16777216.0; }
    double between(double low, double high) { return low + (high - low) * unit(); }

    std::mt19937 random_;
};

class DepthSpanTest : public ::testing::TestWithParam<CpuPath> {
protected:
    void SetUp() override
    {
        previous_ = activeCpuPath();
        if (!useCpuPath(GetParam()))
            GTEST_SKIP() << cpuPathName(GetParam()) << " is not run by this CPU";
    }
    void TearDown() override { useCpuPath(previous_); }

private:
    CpuPath previous_ = CpuPath::generic;
};

TEST_P(DepthSpanTest, FillsEveryColumnWithTheValuesOfTheWalk)
{
    std::vector<std::uint8_t> pixels(frameWidth), walkPixels(frameWidth);
    std::vector<float> depths(frameWidth), walkDepths(frameWidth);
    std::mt19937 random(7);
    SpanSource source(20261222);
    for (int i = 0; i < 60000; ++i) {
        const Span span = source.next();
        // A stored row with depths around the span's, so that the test goes both ways.
        for (int x = 0; x < frameWidth; ++x) {
            depths[x] = (random() & 3) == 0 ? 1e-30f : float(double(random() % 1000) * 1e-4);
            pixels[x] = std::uint8_t(random());
        }
        walkDepths = depths;
        walkPixels = pixels;
        fillDepthSpan(pixels.data(), depths.data(), span.x, span.end, span.z, span.s, span.dz, span.ds);
        walkSpan(walkPixels.data(), walkDepths.data(), span.x, span.end, span.z, span.s, span.dz, span.ds);
        if (pixels != walkPixels || std::memcmp(depths.data(), walkDepths.data(), frameWidth * sizeof(float)) != 0) {
            int x = 0;
            while (pixels[x] == walkPixels[x] &&
                   std::bit_cast<std::uint32_t>(depths[x]) == std::bit_cast<std::uint32_t>(walkDepths[x]))
                ++x;
            FAIL() << "span " << i << " from column " << span.x << " to " << span.end << ", z " << span.z << " + "
                   << span.dz << ", s " << span.s << " + " << span.ds << ": column " << x << " has " << int(pixels[x])
                   << " at " << depths[x] << " against " << int(walkPixels[x]) << " at " << walkDepths[x];
        }
    }
}

TEST_P(DepthSpanTest, RunsOfAnyLengthFromAnyColumnWriteOnlyTheirColumns)
{
    // Spans of one column up to three times the shortest wide one, from even
    // and odd columns and up to the row's last one, and on either side of the
    // last column from which the row holds the wideSpanColumns a short span's
    // registers take; each one run of exact steps or broken once where the
    // shade leaves its binade (at 128): so the blocks end anywhere within a
    // span, and the columns after them are taken one by one. The guard columns
    // on both sides of the row keep their bytes.
    constexpr int guard = 16;
    constexpr int stride = guard + frameWidth + guard;
    std::vector<std::uint8_t> pixels(stride), walkPixels(stride);
    std::vector<float> depths(stride), walkDepths(stride);
    for (float s : {70.0f, 120.0f, 127.75f}) {
        for (int length = 1; length <= 3 * wideSpanColumns; ++length) {
            for (int x : {0, 1, 3, 7, 8, 9, 333, frameWidth - wideSpanColumns, frameWidth - wideSpanColumns + 1,
                          frameWidth - length}) {
                if (x + length > frameWidth)
                    continue;
                SCOPED_TRACE("shade " + std::to_string(s) + ", columns " + std::to_string(x) + " to " +
                             std::to_string(x + length - 1));
                for (int i = 0; i < stride; ++i) {
                    depths[i] = i % 3 == 0 ? 0.0502f : 1e-30f;
                    pixels[i] = std::uint8_t(i * 7);
                }
                walkDepths = depths;
                walkPixels = pixels;
                const int end = x + length - 1;
                fillDepthSpan(pixels.data() + guard, depths.data() + guard, x, end, 0.05f, s, 1e-5f, 0.75f);
                walkSpan(walkPixels.data() + guard, walkDepths.data() + guard, x, end, 0.05f, s, 1e-5f, 0.75f);
                ASSERT_EQ(pixels, walkPixels);
                ASSERT_EQ(std::memcmp(depths.data(), walkDepths.data(), stride * sizeof(float)), 0);
            }
        }
    }
}

TEST_P(DepthSpanTest, EveryColumnKeepsTheOneDepthTest)
{
    // Stored depths on every side of the span's: equal, one unit either way,
    // zeros of both signs, subnormal, infinite and not a number; and depths of
    // the span that fail by themselves. A span of one depth and one shade is
    // one run of exact steps, taken whole by the blocks; a short one column by
    // column.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float z : {0.25f, 1e-30f, -0.25f, 0.0f, -0.0f, inf, nan}) {
        const float stored[] = {z,
                                std::nextafter(z, 1.0f),
                                std::nextafter(z, -1.0f),
                                0.0f,
                                -0.0f,
                                1e-40f,
                                -1e-40f,
                                inf,
                                -inf,
                                nan,
                                1e-30f,
                                0.5f,
                                -0.5f};
        for (const int end : {frameWidth - 1, wideSpanColumns - 2}) {
            SCOPED_TRACE("depth " + std::to_string(z) + ", to column " + std::to_string(end));
            std::vector<std::uint8_t> pixels(frameWidth);
            std::vector<float> depths(frameWidth);
            for (int x = 0; x < frameWidth; ++x) {
                depths[x] = stored[x % std::size(stored)];
                pixels[x] = std::uint8_t(x);
            }
            const std::vector<float> before = depths;
            fillDepthSpan(pixels.data(), depths.data(), 1, end, z, 200.5f, 0, 0);
            for (int x = 1; x <= end; ++x) {
                const bool passes = passesDepthTest(z, before[x]);
                ASSERT_EQ(int(pixels[x]), passes ? 200 : x % 256) << "column " << x << ", stored " << before[x];
                ASSERT_EQ(std::bit_cast<std::uint32_t>(depths[x]), std::bit_cast<std::uint32_t>(passes ? z : before[x]))
                    << "column " << x << ", stored " << before[x];
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, DepthSpanTest,
                         ::testing::Values(CpuPath::generic, CpuPath::sse41, CpuPath::avx2, CpuPath::neon,
                                           CpuPath::wasmSimd),
                         [](const auto& info) {
                             // A test's name takes letters and digits alone.
                             return std::string(info.param == CpuPath::sse41      ? "sse41"
                                                : info.param == CpuPath::wasmSimd ? "wasmSimd"
                                                                                  : cpuPathName(info.param));
                         });
}

namespace {
TEST(SpanStepTest, RoundsToTheFloatOfTheQuotient)
{
    // Differences of floats over column counts, with quotients at a float's
    // rounding boundary, at the ends of the float range, zero and not a number.
    std::mt19937 random(99);
    auto check = [](double difference, std::int32_t columns) {
        const float step = spanStep(difference, columns);
        const float quotient = float(difference / double(columns));
        ASSERT_TRUE(std::bit_cast<std::uint32_t>(step) == std::bit_cast<std::uint32_t>(quotient) ||
                    (std::isnan(step) && std::isnan(quotient)))
            << difference << " / " << columns << ": " << step << " against " << quotient;
    };
    for (int i = 0; i < 2000000; ++i) {
        const std::int32_t columns = 2 + std::int32_t(random() % 1400);
        const double a = double(std::bit_cast<float>(std::uint32_t(random())));
        const double b = double(std::bit_cast<float>(std::uint32_t(random())));
        check(a - b, columns);
        check(double(float(double(random() % 512) / 2)) - double(random() % 256), columns);
        // A float midpoint times the columns: the quotient lies on a boundary, or within a few units of one.
        const float f = float(double(random()) / 4294967296.0 * 300);
        const double midpoint = (double(f) + double(std::nextafter(f, 1e9f))) / 2;
        double near = midpoint * columns;
        for (int k = 0; k < 4; ++k, near = std::nextafter(near, 1e300))
            check(near, columns);
    }
    for (std::int32_t columns : {2, 3, 7, 1023, 1024, 5000})
        for (double difference : {0.0, -0.0, 1e-300, 3e38, 1e39, -1e-40, std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity()})
            check(difference, columns);
}
}
