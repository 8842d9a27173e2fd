// kestrix-frame MESH MODE OUT [--quiet]: loads MESH as the program does, places
// the viewer as at start-up and draws one frame of MODE into memory of its own,
// then writes OUT. A .pgm keeps the palette indexes; a .ppm holds the colours
// the program's window shows for them: the grey ramp, the Object's colour table
// in modes 3 and 4, and black for a mode that sets no palette (its frames stay
// cleared, and index 0 is black in every palette the window can hold).
#include <cstdio>
#include <string>
#include <vector>

#include "display/frame.h"
#include "display/image_file.h"
#include "raster/lines.h"
#include "render/draw_frame.h"
#include "render/modes.h"
#include "render/viewer.h"
#include "scene/object.h"

namespace {
constexpr int usageStatus = 2;
constexpr int writeStatus = 1;
constexpr int rendererStatus = 255;  // as the program ends after a RendererException

int usage(const char* name)
{
    std::fprintf(stderr, "Usage: %s MESH MODE OUT.pgm|OUT.ppm [--quiet]\n", name ? name : "kestrix-frame");
    return usageStatus;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void fillModePalette(const Object& object, int mode)
{
    switch (paletteForMode(mode)) {
    case ModePalette::grey: fillGreyPalette(); break;
    case ModePalette::colorTable: fillColorTablePalette(object); break;
    case ModePalette::none:
        for (PaletteColor& c : paletteColors)
            c = {0, 0, 0, 0};
        break;
    }
}
}

int main(int argc, char** argv)
{
    const bool quiet = argc == 5 && std::string(argv[4]) == "--quiet";
    if (argc != 4 && !quiet)
        return usage(argc > 0 ? argv[0] : nullptr);
    const std::string out = argv[3];
    const bool indexImage = endsWith(out, ".pgm");
    if (!indexImage && !endsWith(out, ".ppm"))
        return usage(argv[0]);

    initLineTables();
    std::vector<std::uint8_t> frame(frameBytes);
    FrameBuffer = frame.data();
    fillRowOffsetTable();

    const int mode = parseMode(argv[2]);
    Object object;
    try {
        // The loader's progress goes to standard output; --quiet sends it nowhere.
        if (quiet && !std::freopen("/dev/null", "w", stdout))
            return writeStatus;
        object.loadAsc(argv[1], 1.0f);
        object.computeNormals();
        Viewer viewer;
        viewer.place(object);
        drawFrame(object, viewer, mode);
    } catch (const RendererException& failure) {
        std::fprintf(stderr, "kestrix-frame: %s\n", failure.message);
        return rendererStatus;
    }

    fillModePalette(object, mode);
    const bool written = indexImage ? writeIndexImage(out, FrameBuffer) : writeColorImage(out, FrameBuffer, paletteColors);
    if (!written) {
        std::fprintf(stderr, "kestrix-frame: cannot write %s\n", out.c_str());
        return writeStatus;
    }
    return 0;
}
