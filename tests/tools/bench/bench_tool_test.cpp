// kestrix-bench on the sample mesh for two frames a mode: the table it prints,
// its promise that frames allocate nothing, and its pictures, which must be
// the headless frames of the program's start-up view in the mode's palette.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "display/image_file.h"
#include "render/draw_frame.h"
#include "render/modes.h"
#include "render/viewer.h"
#include "scene/object.h"
#include "tests/support/frame_test.h"

namespace {
struct PaletteImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indexes;
    std::vector<png_color> palette;
};

// Reads an 8-bit palette PNG; false for any other file. libpng reports a
// failure by jumping back to the setjmp.
bool readPalettePng(std::FILE* file, PaletteImage& image)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const bool palette = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8;
    if (palette) {
        image.width = int(png_get_image_width(png, info));
        image.height = int(png_get_image_height(png, info));
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        image.palette.assign(colours, colours + count);
        image.indexes.resize(std::size_t(image.width) * std::size_t(image.height));
        for (int y = 0; y < image.height; ++y)
            png_read_row(png, image.indexes.data() + std::size_t(y) * std::size_t(image.width), nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return palette;
}

// The raw indexes and the palette; empty when the file is not such a PNG.
PaletteImage readPalettePng(const std::string& path)
{
    PaletteImage image;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return image;
    if (!readPalettePng(file, image))
        image = PaletteImage{};
    std::fclose(file);
    return image;
}

std::string runBench(const std::string& arguments)
{
    const std::string command = std::string("'") + KESTRIX_BENCH + "' " + arguments + " 2>/dev/null";
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    return out;
}

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

class BenchToolTest : public FrameTest {
protected:
    static void SetUpTestSuite()
    {
        std::filesystem::remove_all(outDir());
        output_ = new std::string(runBench(sourcePath("assets/sample.asc") + " --frames 2 --quiet --png " +
                                           outDir() + " --json " + outDir() + "/figures.json"));
    }
    static void TearDownTestSuite()
    {
        delete output_;
        output_ = nullptr;
        std::filesystem::remove_all(outDir());
    }
    // One folder per test process: ctest may run the cases of this suite side by side.
    static std::string outDir()
    {
        return std::filesystem::absolute("bench-tool-out-" + std::to_string(getpid())).string();
    }
    static std::vector<std::string> lines()
    {
        std::istringstream in(*output_);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    static std::string* output_;
};
std::string* BenchToolTest::output_ = nullptr;

const std::vector<std::string> columns = {"mode",   "frames", "tris/s", "fps",     "visible", "lit",
                                          "clear%", "xform%", "sort%",  "raster%", "allocs",  "spread%"};
}

TEST_F(BenchToolTest, PrintsOneRowPerModeUnderTheHead)
{
    const std::vector<std::string> out = lines();
    std::size_t head = 0;
    while (head < out.size() && words(out[head]) != columns)
        ++head;
    ASSERT_LT(head + 8, out.size()) << *output_;
    EXPECT_EQ(out[head - 1].rfind("mesh ", 0), 0u) << out[head - 1];
    EXPECT_NE(out[head - 1].find("path start; 2 frames per mode"), std::string::npos) << out[head - 1];
    for (int mode = 0; mode <= 6; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::vector<std::string> row = words(out[head + 1 + mode]);
        ASSERT_EQ(row.size(), columns.size()) << out[head + 1 + mode];
        EXPECT_EQ(row[0], std::to_string(mode));
        EXPECT_EQ(row[1], "2");
        EXPECT_EQ(row[8] == "-", mode < 2 || mode == 6) << "the sort share is shown for the sorted modes only";
        EXPECT_EQ(row[10], "0") << "a frame after the first allocated";
        EXPECT_EQ(row[11], "-") << "one round has no spread";
    }
    EXPECT_NE(output_->find("\nempty frame (camera, light, clear): "), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(outDir() + "/figures.json"));
}

TEST_F(BenchToolTest, PicturesAreTheHeadlessFramesInTheModesPalette)
{
    testing::internal::CaptureStdout();
    Object object;
    object.loadAsc(sourcePath("assets/sample.asc").c_str(), 1.0f);
    object.computeNormals();
    testing::internal::GetCapturedStdout();
    Viewer viewer;
    viewer.place(object);
    for (int mode = 0; mode <= 6; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        drawFrame(object, viewer, mode);
        if (paletteForMode(mode) == ModePalette::colorTable)
            fillColorTablePalette(object);
        else
            fillGreyPalette();
        const PaletteImage image = readPalettePng(outDir() + "/sample-mode" + std::to_string(mode) + ".png");
        ASSERT_EQ(image.width, frameWidth);
        ASSERT_EQ(image.height, frameHeight);
        ASSERT_EQ(image.palette.size(), 256u);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(image.palette[i].red, paletteColors[i].red) << "entry " << i;
            EXPECT_EQ(image.palette[i].green, paletteColors[i].green) << "entry " << i;
            EXPECT_EQ(image.palette[i].blue, paletteColors[i].blue) << "entry " << i;
        }
        int differing = 0;
        for (int i = 0; i < frameBytes; ++i)
            differing += image.indexes[i] != FrameBuffer[i];
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(BenchToolTest, PicturesAreTheFramesOfTheFrameTool)
{
#ifndef KESTRIX_FRAME
    GTEST_SKIP() << "kestrix-frame is not built";
#else
    for (int mode = 0; mode <= 6; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string pgm = outDir() + "/frame-tool-mode" + std::to_string(mode) + ".pgm";
        const std::string command = std::string("'") + KESTRIX_FRAME + "' '" + sourcePath("assets/sample.asc") +
                                    "' " + std::to_string(mode) + " '" + pgm + "' --quiet";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::vector<std::uint8_t> frame = readIndexImage(pgm);
        const PaletteImage image = readPalettePng(outDir() + "/sample-mode" + std::to_string(mode) + ".png");
        ASSERT_EQ(frame.size(), std::size_t(frameBytes));
        EXPECT_TRUE(image.indexes == frame);
    }
#endif
}
