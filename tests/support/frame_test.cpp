/*
 * Gives drawing tests a frame buffer between two guard areas, ways to read pixels back out of it,
 * and helpers for comparing whole frames and loading objects and files. SetUp fills the guards and
 * points FrameBuffer between them, the test draws, and TearDown detects stray writes by changed
 * guard bytes. The comparison helpers return a text that is empty when nothing differs and
 * otherwise describes the first difference.
 */
#include "tests/support/frame_test.h"

#include <bit>
#include <fstream>
#include <sstream>

#include "raster/lines.h"
#include "scene/object.h"

namespace {
constexpr int guardBytes = 4096;
constexpr std::uint8_t guardValue = 0xA5;
}

std::ostream& operator<<(std::ostream& out, const Pixel& p)
{
    return out << "(" << p.x << ", " << p.y << ")";
}

std::vector<Pixel> rowRun(int y, int x0, int x1)
{
    std::vector<Pixel> run;
    for (int x = x0; x <= x1; ++x)
        run.push_back({x, y});
    return run;
}

void FrameTest::SetUp()
{
    storage_.assign(guardBytes + frameBytes + guardBytes, guardValue);
    FrameBuffer = storage_.data() + guardBytes;
    fillRowOffsetTable();
    clearFrame();
    initLineTables();
}

void FrameTest::TearDown()
{
    // In the front guard, index 4095 is the byte just before the frame; in the back guard, index 0
    // is the one just after it.
    for (int i = 0; i < guardBytes; ++i) {
        ASSERT_EQ(storage_[i], guardValue) << "written " << guardBytes - i << " bytes before the frame";
        ASSERT_EQ(storage_[guardBytes + frameBytes + i], guardValue) << "written " << i << " bytes after the frame";
    }
    FrameBuffer = nullptr;
}

// Pixels come out by rising y, then by rising x, so a list compared with the result must be in
// that order.
std::vector<Pixel> FrameTest::pixelsWithValue(std::uint8_t value) const
{
    std::vector<Pixel> found;
    for (int y = 0; y < frameHeight; ++y)
        for (int x = 0; x < frameWidth; ++x)
            if (at(x, y) == value)
                found.push_back({x, y});
    return found;
}

std::vector<Pixel> FrameTest::litPixels() const
{
    std::vector<Pixel> found;
    for (int y = 0; y < frameHeight; ++y)
        for (int x = 0; x < frameWidth; ++x)
            if (at(x, y) != 0)
                found.push_back({x, y});
    return found;
}

std::vector<int> FrameTest::rowValues(int y, int x0, int x1) const
{
    std::vector<int> values;
    for (int x = x0; x <= x1; ++x)
        values.push_back(at(x, y));
    return values;
}

// x and y place the first character of rows, and # stands for a nonzero pixel of whatever value.
// Pixels outside the pattern are not looked at.
void FrameTest::expectPixels(int x, int y, const std::vector<std::string>& rows) const
{
    std::vector<std::string> actual;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::string line;
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            line += at(x + int(c), y + int(r)) ? '#' : '.';
        actual.push_back(line);
    }
    EXPECT_EQ(actual, rows);
}

namespace {
template <typename Value, typename Same, typename Shown>
std::string difference(const Value* expected, const Value* actual, const char* expectedName, const char* actualName,
                       Same same, Shown shown)
{
    int differing = 0;
    int first = -1;
    // differing++ runs only for an unequal pair, so first keeps the index of the earliest one.
    for (int i = 0; i < frameBytes; ++i)
        if (!same(expected[i], actual[i]) && differing++ == 0)
            first = i;
    if (!differing)
        return {};
    std::ostringstream text;
    text << differing << " of the frame's " << frameBytes << " differ; the first at "
         << Pixel{first % frameWidth, first / frameWidth} << ": " << expectedName << " " << shown(expected[first])
         << ", " << actualName << " " << shown(actual[first]);
    return text.str();
}
}

std::string frameDifference(const std::uint8_t* expected, const std::uint8_t* actual, const char* expectedName,
                            const char* actualName)
{
    // The int makes the stream print a number; a std::uint8_t would come out as a character.
    return difference(
        expected, actual, expectedName, actualName, [](std::uint8_t a, std::uint8_t b) { return a == b; },
        [](std::uint8_t v) { return int(v); });
}

// Compares bit patterns, so 0 and -0 count as different and identical NaNs as equal. Both arrays
// need frameBytes elements, not bytes.
std::string depthDifference(const float* expected, const float* actual, const char* expectedName,
                            const char* actualName)
{
    return difference(
        expected, actual, expectedName, actualName,
        [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); },
        [](float v) { return v; });
}

void loadQuietly(Object& object, const std::string& path)
{
    testing::internal::CaptureStdout();
    try {
        object.loadAsc(path.c_str(), 1.0f);
        object.computeNormals();
    } catch (...) {
        // The capture must end on this path too, since GoogleTest allows only one capture of
        // stdout at a time.
        testing::internal::GetCapturedStdout();
        throw;
    }
    testing::internal::GetCapturedStdout();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened fails the test without stopping it, and the result is then an
    // empty string.
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string sourcePath(const std::string& relative)
{
    return std::string(KESTRIX_SOURCE_DIR) + "/" + relative;
}

std::string testOutputPath(const std::string& name)
{
    return std::string(KESTRIX_TEST_OUTPUT_DIR) + "/" + name;
}
