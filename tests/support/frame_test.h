#pragma once
// The fixture most core tests need: an in-memory 640 × 480 frame that
// FrameBuffer points at, with guard bytes around it that must stay untouched,
// and helpers that show what was drawn as pixel lists and small pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "display/frame.h"

struct Object;

struct Pixel {
    int x;
    int y;
    bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Pixel& p);

// The pixels of row y from column x0 to x1, both included.
std::vector<Pixel> rowRun(int y, int x0, int x1);

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::uint8_t at(int x, int y) const { return FrameBuffer[y * frameWidth + x]; }
    // Every pixel holding value, row by row from the top.
    std::vector<Pixel> pixelsWithValue(std::uint8_t value) const;
    // Every pixel that is not 0, row by row from the top.
    std::vector<Pixel> litPixels() const;
    // The values of row y from column x0 to x1, both included.
    std::vector<int> rowValues(int y, int x0, int x1) const;
    // Compares the rectangle whose top left is (x, y): '.' is 0, '#' is any other value.
    void expectPixels(int x, int y, const std::vector<std::string>& rows) const;

private:
    std::vector<std::uint8_t> storage_;
};

// How two frames of palette indexes differ: empty when they are the same byte
// for byte, else how many pixels differ and the first of them, with its value
// in each under the names given. EXPECT_EQ(frameDifference(...), "") shows it.
std::string frameDifference(const std::uint8_t* expected, const std::uint8_t* actual,
                            const char* expectedName = "expected", const char* actualName = "actual");
// The same for two ZBuffers, bit for bit.
std::string depthDifference(const float* expected, const float* actual, const char* expectedName = "expected",
                            const char* actualName = "actual");

// Loads a mesh and its normals as the program does, with the loader's
// progress lines kept off the test's output.
void loadQuietly(Object& object, const std::string& path);

// Reads a file whole; fails the test when it cannot.
std::string readFile(const std::string& path);
// A path below the source tree, such as "assets/sample.asc".
std::string sourcePath(const std::string& relative);
// A path below the build tree's tests folder, where a failing test leaves what it drew.
std::string testOutputPath(const std::string& name);
