#include "tools/bench/mesh_bench.h"

#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "display/frame.h"
#include "render/frame_team.h"
#include "render/modes.h"
#include "render/render_threads.h"
#include "scene/object.h"
#include "tools/bench/bench_table.h"
#include "tools/bench/progress.h"
#include "scene/outside_text.h"
#include "tools/command_line.h"
#include "tools/output_file.h"
#include "tools/png_image.h"

namespace {
// Each mode's last frame as a palette PNG into every folder that wants one;
// false when one could not be written.
bool writeFramePictures(const Object& object, const std::string& stem, int mode, const std::vector<std::string>& dirs)
{
    if (dirs.empty())
        return true;
    bool written = true;
    setShownPalette(object, mode);
    for (const std::string& dir : dirs) {
        const std::string file = dir + "/" + stem + "-mode" + std::to_string(mode) + ".png";
        std::string error;
        const WriteContent picture = [](std::FILE* out, std::string&) {
            return writePalettePng(out, FrameBuffer, paletteColors);
        };
        if (!writeOutputFile(file, {}, picture, error)) {
            std::fprintf(stderr, "kestrix-bench: %s\n", error.c_str());
            written = false;
        }
    }
    return written;
}
}

std::unique_ptr<Object> loadMesh(const std::string& path, bool quiet, std::string& failure)
{
    std::fflush(stdout);
    std::cout.flush();
    int saved = -1;
    if (quiet) {
        saved = dup(STDOUT_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY);
        if (nowhere >= 0) {
            dup2(nowhere, STDOUT_FILENO);
            close(nowhere);
        }
    }
    auto object = std::make_unique<Object>();
    try {
        object->loadAsc(path.c_str(), 1.0f);
        object->computeNormals();
    } catch (const RendererException* e) {
        failure = e->message ? e->message : "";
    } catch (const RendererException& e) {
        failure = e.message ? e.message : "";
    }
    std::fflush(stdout);
    std::cout.flush();
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    if (!failure.empty())
        object.reset();
    return object;
}

std::string meshName(const std::string& path)
{
    std::string name = std::filesystem::path(path).filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".asc") == 0)
        name.resize(name.size() - 4);
    return name;
}

MeshFigures benchMesh(Object& object, const std::string& path, const std::string& pictureStem, const Options& o,
                      const std::vector<std::unique_ptr<FrameTeam>>& teams, const std::vector<std::string>& pictureDirs)
{
    MeshFigures mesh{path, object.triangleCount, object.vertexCount, {}, {}, {}, true};
    runProgress().clear();
    const TableColumns columns = tableColumns(o);
    const std::string meshLine = "mesh " + shownText(path) + ": " + std::to_string(object.triangleCount) +
                                 " triangles, " + std::to_string(object.vertexCount) + " vertexes";
    std::printf("\n%s\npath %s; ", PlainHelp::wrapped(meshLine, 0, 0).c_str(), o.pathName.c_str());
    if (o.length.frames > 0)
        std::printf("%d frames per mode", o.length.frames);
    else
        std::printf("%g s per mode", o.length.seconds);
    if (o.repeats > 1)
        std::printf(", %d rounds", o.repeats);
    if (o.warmups > 0)
        std::printf(" after %d untimed", o.warmups);
    if (o.threadColumns) {
        std::printf(", threads");
        for (std::size_t t = 0; t < teams.size(); ++t)
            std::printf("%s%d", t ? "," : " ", teams[t]->threads.count());
    }
    std::printf("\n");
    printTableHead(columns);
    std::fflush(stdout);
    const std::size_t counts = teams.size();
    std::vector<std::vector<ModeFigures>> runs(o.modes.size() * counts);
    // The warm-up rounds come first, numbered below 0, and are not kept.
    for (int round = -o.warmups; round < o.repeats; ++round) {
        for (std::size_t k = 0; k < o.modes.size(); ++k) {
            const int mode = o.modes[k];
            for (std::size_t t = 0; t < counts; ++t) {
                const int count = teams[t]->threads.count();
                const std::string threads =
                    o.threadColumns ? ", " + std::to_string(count) + (count == 1 ? " thread" : " threads") : "";
                const std::string which =
                    round < 0
                        ? "warm-up round " + std::to_string(round + o.warmups + 1) + " of " + std::to_string(o.warmups)
                        : "round " + std::to_string(round + 1) + " of " + std::to_string(o.repeats);
                runProgress().step(shownText(meshName(path)) + " mode " + std::to_string(mode) + threads + ", " +
                                   which);
                // The frames of the last round are the evidence; every count
                // draws the same frame, so the pictures are written once, from the first.
                const bool last = round + 1 == o.repeats;
                std::string frameSha256;
                ModeFigures figures = measureMode(
                    object, mode, o.path, o.length, o.split, *teams[t],
                    [&] {
                        if (last)
                            frameSha256 = shownFrameSha256(object, mode);
                    },
                    [&] {
                        if (last && t == 0)
                            mesh.picturesWritten =
                                writeFramePictures(object, pictureStem, mode, pictureDirs) && mesh.picturesWritten;
                    });
                if (round < 0)
                    continue;
                figures.threadsDrawing = threadsDrawing(object, mode, count);
                figures.frameSha256 = frameSha256;
                std::vector<ModeFigures>& run = runs[k * counts + t];
                run.push_back(figures);
                if (o.repeats == 1) {
                    runProgress().clear();
                    printRow(run.back(), -1, speedupsOver({runs[k * counts].back(), run.back()})[1], columns);
                    std::fflush(stdout);
                }
            }
        }
    }
    for (const std::vector<ModeFigures>& r : runs) {
        mesh.results.push_back(medianRound(r));
        mesh.rounds.push_back(r);
    }
    mesh.speedups = speedupsOver(mesh.results);
    if (o.repeats > 1) {
        runProgress().clear();
        for (std::size_t i = 0; i < mesh.results.size(); ++i)
            printRow(mesh.results[i], relativeRange(roundSpread(mesh.rounds[i], trianglesPerSecondOf)),
                     mesh.speedups[i], columns);
        explainSpread(o);
        warnOfSpread(shownText(meshName(path)), mesh.results, mesh.rounds, o);
    }
    std::fflush(stdout);
    return mesh;
}
