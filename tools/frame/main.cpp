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
#include "scene/outside_text.h"
#include "tools/command_line.h"
#include "tools/output_file.h"
#ifdef KESTRIX_FRAME_PNG
#include "tools/png_image.h"
#endif
#include "version.h"

namespace {
// Every failure of the work (the mesh, the frame, the image, the memory) is 1,
// as in every tool; only the window program ends a RendererException with 255.
constexpr int failureStatus = 1;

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
    prepareOutputs();
    CLI::App app("Draws one frame of a mode from the start-up view without a display and writes it.", "kestrix-frame");
    app.set_version_flag("--version", std::string("kestrix-frame ") + kestrixVersion, "Print the version and exit");
    std::string mesh, modeText, out, format;
    bool quiet = false;
    std::string threadsText = "1";
    app.add_option("MESH", mesh, "The mesh, an .asc file")->required();
    app.add_option("MODE", modeText, "The mode, read from its text as the program reads it (0 to 6 draw)")->required();
#ifdef KESTRIX_FRAME_PNG
    const char* const kinds = "pgm, png or ppm";
    const char* const files = "a .pgm, a .png or a .ppm";
#else
    const char* const kinds = "pgm or ppm";
    const char* const files = "a .pgm or a .ppm";
#endif
    const auto kindOf = [](const std::string& path) {
        for (const char* kind : {"pgm", "png", "ppm"}) {
#ifndef KESTRIX_FRAME_PNG
            if (std::string(kind) == "png")
                continue;
#endif
            if (endsWith(path, std::string(".") + kind))
                return std::string(kind);
        }
        return std::string();
    };
    app.add_option("OUT", out,
                   "OUT.pgm: the palette indexes; OUT.png: the indexes and the palette; OUT.ppm: the colours the "
                   "window shows; - for standard output, as --format says")
        ->required()
        ->check(textCheck([kindOf, files](const std::string& path) {
            return path == "-" || !kindOf(path).empty()
                       ? std::string()
                       : std::string("the image must be ") + files + ", not " + cutValue(path);
        }));
    app.add_option("--format", format,
                   std::string("The image's kind for standard output (-): ") + kinds +
                       " (default pgm); a file's kind is its ending")
        ->type_name("KIND")
        ->check(textCheck([kindOf, kinds](const std::string& kind) {
            return kindOf("." + kind) == kind && !kind.empty()
                       ? std::string()
                       : std::string("the kind is ") + kinds + ", not " + cutValue(kind);
        }));
    app.add_flag("--quiet", quiet, "Without the loader's lines on standard output");
    app.add_option("--threads", threadsText,
                   "Drawing threads: 1 to " + std::to_string(maxThreadCount) + ", or 0 for every CPU (default 1)")
        ->type_name("N")
        ->check(textCheck([](const std::string& text) {
            return parseThreadCount(text)
                       ? std::string()
                       : "a thread count is 0 or 1 to " + std::to_string(maxThreadCount) + ", not " + cutValue(text);
        }));
    addExamples(app, {{"kestrix-frame sample.asc 5 sample-mode5.ppm",
                       "The start-up view of sample.asc in mode 5, in the colours of the window"},
                      {"kestrix-frame mesh.asc 6 frame.pgm --threads 0",
                       "Mode 6 drawn on every CPU, in the same bytes as on one thread"},
                      {"kestrix-frame mesh.asc 3 - --format ppm | pnmtopng > frame.png", "The image down a pipe"}});
    if (const std::optional<int> status = parseCommandLine(app, argc, argv))
        return *status;
    if (!format.empty() && out != "-") {
        std::fprintf(stderr,
                     "kestrix-frame: --format is for standard output (-); the image's kind is OUT's ending\n"
                     "Run with --help for the options.\n");
        return commandLineStatus;
    }
    const std::string kind = out == "-" ? (format.empty() ? "pgm" : format) : kindOf(out);
    // Refused before the work: what cannot take the image.
    std::string error;
    if (out == "-" && standardOutputIsTerminal()) {
        std::fputs(
            "kestrix-frame: cannot write to standard output: it is a terminal, which shows no image; send it "
            "to a file or a pipe\n",
            stderr);
        return failureStatus;
    }
    if (!canWriteOutput(out, {mesh}, error)) {
        std::fprintf(stderr, "kestrix-frame: %s\n", error.c_str());
        return failureStatus;
    }
    const bool indexImage = kind == "pgm";

    initLineTables();
    std::vector<std::uint8_t> frame(frameBytes);
    FrameBuffer = frame.data();
    fillRowOffsetTable();

    const int mode = parseMode(modeText.c_str());
    RenderThreads threads(*parseThreadCount(threadsText));
    Object object;
    bool loaded = false;
    try {
        // The loader's progress goes to standard output; --quiet sends it nowhere.
        if (out == "-")
            keepStandardOutputApart();
        if (quiet && !std::freopen("/dev/null", "w", stdout))
            return failureStatus;
        object.loadAsc(mesh.c_str(), 1.0f, threads.count());
        object.computeNormals();
        loaded = true;
        FrameTeam team(object, threads);
        if (const std::string fewer = team.start(); !fewer.empty())
            std::fprintf(stderr, "kestrix-frame: %s\n", fewer.c_str());
        Viewer viewer;
        viewer.place(object);
        drawFrame(object, viewer, mode, team);
    } catch (const RendererException& failure) {
        std::fflush(stdout);
        if (loaded)
            std::fprintf(stderr, "kestrix-frame: cannot draw mode %s of %s: %s\n", shownText(modeText).c_str(),
                         shownText(mesh).c_str(), failure.message);
        else
            std::fprintf(stderr, "kestrix-frame: cannot load %s: %s\n", shownText(mesh).c_str(), failure.message);
        return failureStatus;
    }

    fillFramePalette(object, mode);
    const bool paletteImage = kind == "png";
    const WriteContent image = [indexImage, paletteImage](std::FILE* file, std::string&) {
        if (indexImage)
            return writeIndexImage(file, FrameBuffer);
#ifdef KESTRIX_FRAME_PNG
        if (paletteImage)
            return writePalettePng(file, FrameBuffer, paletteColors);
#else
        (void)paletteImage;  // taken only where the build has libpng
#endif
        return writeColorImage(file, FrameBuffer, paletteColors);
    };
    if (!writeOutputFile(out, {mesh}, image, error)) {
        std::fprintf(stderr, "kestrix-frame: %s\n", error.c_str());
        return failureStatus;
    }
    if (!finishStandardOutput(error)) {
        std::fprintf(stderr, "kestrix-frame: %s\n", error.c_str());
        return failureStatus;
    }
    return 0;
} catch (const std::bad_alloc&) {
    std::fputs("kestrix-frame: not enough memory\n", stderr);
    return failureStatus;
}
