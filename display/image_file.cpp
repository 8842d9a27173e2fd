/*
 * Writes frames as binary PGM or PPM and reads the PGM form back. The path versions open a file,
 * hand it to the stream versions and then close it through finish, so success covers opening,
 * writing and closing.
 */
#include "display/image_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File open(const std::string& path, const char* mode)
{
    return File(std::fopen(path.c_str(), mode), std::fclose);
}

bool finish(File file)
{
    // The error flag must be read before the close, after which the stream is gone. Releasing the
    // pointer keeps its deleter from closing twice, and fclose's own result counts because
    // buffered bytes may only reach the disk there.
    const bool written = std::ferror(file.get()) == 0;
    return std::fclose(file.release()) == 0 && written;
}
}

bool writeIndexImage(std::FILE* file, const std::uint8_t* frame)
{
    std::fprintf(file, "P5\n%d %d\n255\n", frameWidth, frameHeight);
    return std::fwrite(frame, 1, frameBytes, file) == std::size_t(frameBytes);
}

bool writeColorImage(std::FILE* file, const std::uint8_t* frame, const PaletteColor palette[256])
{
    std::fprintf(file, "P6\n%d %d\n255\n", frameWidth, frameHeight);
    std::vector<std::uint8_t> rgb(std::size_t(frameBytes) * 3);
    for (int i = 0; i < frameBytes; ++i) {
        const PaletteColor& c = palette[frame[i]];
        rgb[3 * i] = c.red;
        rgb[3 * i + 1] = c.green;
        rgb[3 * i + 2] = c.blue;
    }
    return std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
}

bool writeIndexImage(const std::string& path, const std::uint8_t* frame)
{
    File file = open(path, "wb");
    return file && writeIndexImage(file.get(), frame) && finish(std::move(file));
}

bool writeColorImage(const std::string& path, const std::uint8_t* frame, const PaletteColor palette[256])
{
    File file = open(path, "wb");
    return file && writeColorImage(file.get(), frame, palette) && finish(std::move(file));
}

std::vector<std::uint8_t> readIndexImage(const std::string& path)
{
    File file = open(path, "rb");
    if (!file)
        return {};
    int width = 0, height = 0, maxValue = 0;
    // The newline is read by fgetc because whitespace in the format would also swallow leading
    // pixels whose index is a whitespace code, such as 10 or 32.
    if (std::fscanf(file.get(), "P5 %d %d %d", &width, &height, &maxValue) != 3 || width != frameWidth ||
        height != frameHeight || maxValue != 255 || std::fgetc(file.get()) != '\n')
        return {};
    std::vector<std::uint8_t> frame(frameBytes);
    if (std::fread(frame.data(), 1, frame.size(), file.get()) != frame.size())
        return {};
    return frame;
}
