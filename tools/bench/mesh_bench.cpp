/*
 * Times how fast one mesh is drawn in each chosen mode on each thread pool, and prints the figures
 * as a table. loadMesh supplies the object, and benchMesh then calls measureMode once for every
 * round, mode and pool. It hands measureMode two callbacks, one that hashes the frame and one that
 * writes it as pictures. Both read the global FrameBuffer and first set the global paletteColors,
 * so neither may run while something else relies on the previous palette. The kept rounds are
 * reduced to one median result per mode and pool, from which the speed-ups are worked out.
 */
#include "tools/bench/mesh_bench.h"

#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "display/frame.h"
#include "render/camera.h"
#include "render/frame_pipeline.h"
#include "render/modes.h"
#include "render/render_threads.h"
#include "render/viewer.h"
#include "scene/object.h"
#include "tools/bench/bench_table.h"
#include "tools/bench/file_hash.h"
#include "scene/outside_text.h"
#include "tools/output_file.h"
#include "tools/png_image.h"

namespace {
void setModePalette(const Object& object, int mode)
{
    // The frames of a mode that draws nothing stay cleared, and are shown black.
    if (!fillModePalette(object, mode))
        for (PaletteColor& c : paletteColors)
            c = {0, 0, 0, 0};
}

// The threads that draw the mode's start-up view of this mesh on a pool of
// count, as the frame pipeline chooses them; along the other viewer paths
// each frame's team follows its view.
int threadsDrawing(const Object& object, int mode, int count)
{
    // The viewer has to be placed on the object before the camera is aimed from it; nothing moves
    // it in between, which makes this the start-up view.
    Viewer viewer;
    viewer.place(object);
    Camera camera;
    viewer.aimCamera(camera);
    return teamSizeFor(object, mode, camera, count);
}

// The speed-up of each result over the same mode's result on one thread.
std::vector<double> speedupsOver(const std::vector<ModeFigures>& results)
{
    std::vector<double> speedups;
    for (const ModeFigures& f : results) {
        // -1 stays when the mode has no one-thread result, when either of the two runs failed, or
        // when the one-thread speed is 0. With 2 million triangles per second on one thread and 6
        // million on four, the entries are 1 and 3.
        double speedup = -1;
        for (const ModeFigures& one : results) {
            if (one.mode == f.mode && one.threads == 1 && one.failure.empty() && f.failure.empty() &&
                one.trianglesPerSecond > 0)
                speedup = f.trianglesPerSecond / one.trianglesPerSecond;
        }
        speedups.push_back(speedup);
    }
    return speedups;
}

// Each mode's last frame as a palette PNG into every folder that wants one.
void writeFramePictures(const Object& object, const std::string& stem, int mode, const std::vector<std::string>& dirs)
{
    if (dirs.empty())
        return;
    setModePalette(object, mode);
    for (const std::string& dir : dirs) {
        const std::string file = dir + "/" + stem + "-mode" + std::to_string(mode) + ".png";
        std::string error;
        const WriteContent picture = [](std::FILE* out, std::string&) {
            return writePalettePng(out, FrameBuffer, paletteColors);
        };
        // A picture that cannot be written is reported and passed over, so the other folders still
        // get theirs and the measurements go on.
        if (!writeOutputFile(file, {}, picture, error))
            std::fprintf(stderr, "kestrix-bench: %s\n", error.c_str());
    }
}
}

std::string shownFrameSha256(const Object& object, int mode)
{
    // The digest takes in the palette as well as the pixels, so colours left by another mode would
    // change it.
    setModePalette(object, mode);
    return sha256OfFrame(FrameBuffer, paletteColors);
}

std::unique_ptr<Object> loadMesh(const std::string& path, bool quiet, std::string& failure)
{
    // Text already buffered must reach the real output before descriptor 1 is redirected, or it
    // would go to /dev/null with the loader's lines.
    std::fflush(stdout);
    std::cout.flush();
    int saved = -1;
    if (quiet) {
        // The duplicate keeps the real standard output open, so that it can be put back after
        // loading. If /dev/null cannot be opened, the loader's lines simply stay visible.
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
    // Flushed again while descriptor 1 still points at /dev/null; otherwise the loader's buffered
    // lines would appear once the output is restored.
    std::fflush(stdout);
    std::cout.flush();
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    // The text in failure alone decides whether the object is dropped, so the string has to come
    // in empty.
    if (!failure.empty())
        object.reset();
    return object;
}

std::string meshName(const std::string& path)
{
    std::string name = std::filesystem::path(path).filename().string();
    // The test is case-sensitive and needs at least one character before the ending:
    // "models/cube.asc" gives "cube", while "cube.ASC" and a file called just ".asc" keep their
    // names.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".asc") == 0)
        name.resize(name.size() - 4);
    return name;
}

// Needs o.repeats to be at least 1, since the reduction at the end reads the middle and the last
// round of every run.
MeshFigures benchMesh(Object& object, const std::string& path, const std::string& pictureStem, const Options& o,
                      const std::vector<std::unique_ptr<RenderThreads>>& pools,
                      const std::vector<std::string>& pictureDirs)
{
    MeshFigures mesh{path, object.triangleCount, object.vertexCount, {}, {}, {}};
    std::printf("\nmesh %s: %d triangles, %d vertexes; path %s; ", shownText(path).c_str(), object.triangleCount,
                object.vertexCount, o.pathName.c_str());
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
        for (std::size_t t = 0; t < pools.size(); ++t)
            std::printf("%s%d", t ? "," : " ", pools[t]->count());
    }
    std::printf("\n");
    printTableHead(o.threadColumns);
    std::fflush(stdout);
    const std::size_t counts = pools.size();
    // Entry k * counts + t holds the kept rounds of mode k on pool t: with 3 pools, mode 2 on pool
    // 1 is entry 7. The results, rounds and speed-ups of the returned mesh keep this order.
    std::vector<std::vector<ModeFigures>> runs(o.modes.size() * counts);
    // The warm-up rounds come first, numbered below 0, and are not kept.
    for (int round = -o.warmups; round < o.repeats; ++round) {
        for (std::size_t k = 0; k < o.modes.size(); ++k) {
            const int mode = o.modes[k];
            for (std::size_t t = 0; t < counts; ++t) {
                const int count = pools[t]->count();
                const std::string threads =
                    o.threadColumns ? ", " + std::to_string(count) + (count == 1 ? " thread" : " threads") : "";
                // With two warm-ups the rounds are numbered -2, -1, 0 and so on, shown as "warm-up
                // round 1 of 2", "warm-up round 2 of 2" and then "round 1".
                const std::string which =
                    round < 0
                        ? "warm-up round " + std::to_string(round + o.warmups + 1) + " of " + std::to_string(o.warmups)
                        : "round " + std::to_string(round + 1) + " of " + std::to_string(o.repeats);
                std::fprintf(stderr, "kestrix-bench: %s mode %d%s (%zu of %zu, %s)\n",
                             shownText(meshName(path)).c_str(), mode, threads.c_str(), k * counts + t + 1, runs.size(),
                             which.c_str());
                // The frames of the last round are the evidence; every count
                // draws the same frame, so the pictures are written once, from the first.
                const bool last = round + 1 == o.repeats;
                // Filled by the first callback in the last round only; the earlier rounds keep an
                // empty digest.
                std::string frameSha256;
                ModeFigures figures = measureMode(
                    object, mode, o.path, o.length, o.split, *pools[t],
                    [&] {
                        if (last)
                            frameSha256 = shownFrameSha256(object, mode);
                    },
                    [&] {
                        if (last && t == 0)
                            writeFramePictures(object, pictureStem, mode, pictureDirs);
                    });
                if (round < 0)
                    continue;
                figures.threadsDrawing = threadsDrawing(object, mode, count);
                figures.frameSha256 = frameSha256;
                std::vector<ModeFigures>& run = runs[k * counts + t];
                run.push_back(figures);
                if (o.repeats == 1) {
                    // A single round has no spread, hence the -1. Only this mode's first pool is
                    // offered as the base of the ratio, so a one-thread pool has to come first for
                    // the later rows to show a speed-up. Index 1 picks the entry of this run out
                    // of the pair.
                    printRow(run.back(), -1, speedupsOver({runs[k * counts].back(), run.back()})[1], o.threadColumns);
                    std::fflush(stdout);
                }
            }
        }
    }
    for (const std::vector<ModeFigures>& r : runs) {
        std::vector<ModeFigures> ordered = r;
        std::sort(ordered.begin(), ordered.end(), [](const ModeFigures& a, const ModeFigures& b) {
            return a.trianglesPerSecond < b.trianglesPerSecond;
        });
        // The middle of the rounds sorted by speed: the third of 5, and of an even number the
        // faster of the two in the middle, such as the third of 4.
        ModeFigures chosen = ordered[ordered.size() / 2];
        // The copy carries the allocations and failure of its own round. They are cleared and
        // gathered again from r, which is still in the order of the rounds, so one failed round
        // marks the whole result as failed.
        chosen.allocations = 0;
        chosen.failure.clear();
        for (const ModeFigures& f : r) {
            chosen.allocations += f.allocations;
            if (chosen.failure.empty())
                chosen.failure = f.failure;
        }
        // Only the last round carries a digest, and the median may be another round.
        chosen.frameSha256 = r.back().frameSha256;
        mesh.results.push_back(chosen);
        mesh.rounds.push_back(r);
    }
    // Worked out from the medians, once all pools of a mode are in, so here the one-thread pool
    // may stand anywhere.
    mesh.speedups = speedupsOver(mesh.results);
    if (o.repeats > 1) {
        for (std::size_t i = 0; i < mesh.results.size(); ++i)
            printRow(mesh.results[i], relativeRange(roundSpread(mesh.rounds[i], trianglesPerSecondOf)),
                     mesh.speedups[i], o.threadColumns);
        printRoundsTable(mesh.results, mesh.rounds, o.threadColumns);
        warnOfSpread(shownText(meshName(path)), mesh.results, mesh.rounds, o.threadColumns);
    }
    std::fflush(stdout);
    return mesh;
}
