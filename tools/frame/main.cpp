// kestrix-frame MESH MODE OUT [--quiet] [--threads N]: loads MESH as the
// program does, places the viewer as at start-up and draws one frame of MODE
// into memory of its own, then writes OUT. A .pgm keeps the palette indexes; a
// .png keeps them too, with the palette beside them, as kestrix-bench writes
// its pictures; a .ppm holds the colours the program's window shows for them: the grey ramp,
// the Object's colour table in modes 3 and 4, and black for a mode that sets no
// palette (its frames stay cleared, and index 0 is black in every palette the
// window can hold).
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "display/frame.h"
#include "display/image_file.h"
#include "raster/lines.h"
#include "render/draw_frame.h"
#include "render/modes.h"
#include "render/frame_team.h"
#include "render/render_threads.h"
#include "render/viewer.h"
#include "scene/object.h"
#include "tools/command_line.h"
#include "tools/output_file.h"
#ifdef KESTRIX_FRAME_PNG
#include "tools/png_image.h"
#endif
#include "version.h"

namespace {
constexpr int writeStatus = 1;
constexpr int rendererStatus = 255;  // as the program ends after a RendererException

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The mode's palette; a mode that draws nothing is shown black.
void fillFramePalette(const Object& object, int mode)
{
    if (!fillModePalette(object, mode))
        for (PaletteColor& c : paletteColors)
            c = {0, 0, 0, 0};
}
}

int main(int argc, char** argv)
try {
    CLI::App app("Draws one frame of a mode from the start-up view without a display and writes it.", "kestrix-frame");
    app.set_version_flag("--version", std::string("kestrix-frame ") + kestrixVersion, "Print the version and exit");
    std::string mesh, modeText, out;
    bool quiet = false;
    std::string threadsText = "1";
    app.add_option("MESH", mesh, "The mesh, an .asc file")->required();
    app.add_option("MODE", modeText, "The mode, read from its text as the program reads it (0 to 6 draw)")->required();
    app.add_option("OUT", out,
                   "OUT.pgm: the palette indexes; OUT.png: the indexes and the palette; OUT.ppm: the colours the "
                   "window shows")
        ->required()
        ->check(textCheck([](const std::string& path) {
#ifdef KESTRIX_FRAME_PNG
            const bool png = endsWith(path, ".png");
            const char* const kinds = "a .pgm, a .png or a .ppm";
#else
            const bool png = false;
            const char* const kinds = "a .pgm or a .ppm";
#endif
            return endsWith(path, ".pgm") || png || endsWith(path, ".ppm")
                       ? std::string()
                       : std::string("the image must be ") + kinds + ", not " + path;
        }));
    app.add_flag("--quiet", quiet, "Without the loader's lines on standard output");
    app.add_option("--threads", threadsText,
                   "Drawing threads: 1 to " + std::to_string(maxThreadCount) + ", or 0 for every CPU (default 1)")
        ->type_name("N")
        ->check(textCheck([](const std::string& text) {
            return parseThreadCount(text)
                       ? std::string()
                       : "a thread count is 0 or 1 to " + std::to_string(maxThreadCount) + ", not " + text;
        }));
    if (const std::optional<int> status = parseCommandLine(app, argc, argv))
        return *status;
    const bool indexImage = endsWith(out, ".pgm");

    initLineTables();
    std::vector<std::uint8_t> frame(frameBytes);
    FrameBuffer = frame.data();
    fillRowOffsetTable();

    const int mode = parseMode(modeText.c_str());
    RenderThreads threads(*parseThreadCount(threadsText));
    Object object;
    try {
        // The loader's progress goes to standard output; --quiet sends it nowhere.
        if (quiet && !std::freopen("/dev/null", "w", stdout))
            return writeStatus;
        object.loadAsc(mesh.c_str(), 1.0f, threads.count());
        object.computeNormals();
        FrameTeam team(object, threads);
        if (const std::string failure = team.start(); !failure.empty()) {
            std::fprintf(stderr, "kestrix-frame: %s\n", failure.c_str());
            return writeStatus;
        }
        Viewer viewer;
        viewer.place(object);
        drawFrame(object, viewer, mode, team);
    } catch (const RendererException& failure) {
        std::fprintf(stderr, "kestrix-frame: %s\n", failure.message);
        return rendererStatus;
    }

    fillFramePalette(object, mode);
    std::string error;
    const bool paletteImage = endsWith(out, ".png");
    const WriteContent image = [indexImage, paletteImage](std::FILE* file, std::string&) {
        if (indexImage)
            return writeIndexImage(file, FrameBuffer);
#ifdef KESTRIX_FRAME_PNG
        if (paletteImage)
            return writePalettePng(file, FrameBuffer, paletteColors);
#endif
        return writeColorImage(file, FrameBuffer, paletteColors);
    };
    if (!writeOutputFile(out, {mesh}, image, error)) {
        std::fprintf(stderr, "kestrix-frame: %s\n", error.c_str());
        return writeStatus;
    }
    return 0;
} catch (const std::bad_alloc&) {
    std::fputs("kestrix-frame: not enough memory\n", stderr);
    return writeStatus;
}
