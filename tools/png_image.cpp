/*
 * Encodes one frame through libpng, header and palette first, then the rows from the top, into a
 * file it leaves open for the caller.
 */
#include "tools/png_image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

bool writePalettePng(std::FILE* file, const std::uint8_t* frame, const PaletteColor palette[256])
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // png may itself be null here, which libpng's destroy call accepts.
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports a failed write by jumping back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, frameWidth, frameHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {palette[i].red, palette[i].green, palette[i].blue};
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    // Rows lie packed at one byte a pixel: row 2 starts at 2 * frameWidth.
    for (int y = 0; y < frameHeight; ++y)
        png_write_row(png, frame + std::size_t(y) * frameWidth);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The last bytes may still sit in the stdio buffer, so a full disk can show only at this
    // flush.
    return std::fflush(file) == 0 && !std::ferror(file);
}
