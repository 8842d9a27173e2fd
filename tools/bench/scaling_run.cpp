/*
 * Makes mesh files of one family at several sizes and turns the frame rates measured on them into
 * a cost per triangle. familyMeshes walks the list of sizes, keeps the cached files that pass its
 * check and has writeFamilyMesh make the others, so its paths stand in the order of the sizes.
 * printScaling works on the figures measured afterwards: it compares each mesh with the one before
 * it in the list, so growth shows where the meshes come in ascending size.
 */
#include "tools/bench/scaling_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "scene/outside_text.h"
#include "tools/bench/file_hash.h"
#include "tools/mesh_family.h"
#include "tools/output_file.h"

namespace {
using json = nlohmann::ordered_json;
}

// Both checks come before writeOutputFile is called, so a size that cannot be made leaves whatever
// is at path untouched.
bool writeFamilyMesh(const std::string& path, const std::string& size, std::string& error)
{
    const std::optional<std::int64_t> triangles = familySizeTriangles(size);
    if (!triangles) {
        error = "no size of the mesh family: " + size;
        return false;
    }
    // The reason lands in error first and is then wrapped: the right-hand side is built in full
    // before error is overwritten.
    if (!meshGridFor(*triangles, error)) {
        error = "no mesh of the family at " + size + ": " + error;
        return false;
    }
    // A piece written short makes the sink return false, which tells the generator that the output
    // failed.
    const WriteContent content = [&](std::FILE* out, std::string& failure) {
        const MeshTextSink sink = [out](std::string_view piece) {
            return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
        };
        // Kept apart from failure, so that a failed write does not pass the generator's reason off
        // as its cause.
        std::string reason;
        if (makeFamilyMesh(*triangles, sink, reason))
            return true;
        if (!std::ferror(out))
            failure = reason;  // else errno tells of the write that failed
        return false;
    };
    return writeOutputFile(path, {}, content, error);
}

std::vector<std::string> familyMeshes(const Options& o)
{
    std::vector<std::string> paths;
    for (const std::string& size : splitList(o.sizes)) {
        const std::string path = o.cacheDir + "/family-" + size + ".asc";
        paths.push_back(path);
        // A mesh in the cache is taken where it is the family's of its size, as
        // far as its digest is known; one of another digest is made again.
        const std::string known = knownFamilySha256(size);
        // With an error code, exists answers false instead of throwing, so a path that cannot be
        // examined is treated as a missing mesh.
        std::error_code ignored;
        // Without a known digest, being there is enough and the file is not hashed. A file that
        // cannot be read yields no digest, which differs from the known one, so it is made again.
        if (std::filesystem::exists(path, ignored) && (known.empty() || sha256OfFile(path) == known))
            continue;
        std::fprintf(stderr, "kestrix-bench: making %s\n", shownText(path).c_str());
        std::string error;
        if (!writeFamilyMesh(path, size, error)) {
            std::fprintf(stderr, "kestrix-bench: %s\n", error.c_str());
            std::exit(1);
        }
        // The new file is read back from disk, so the check covers the bytes written and not just
        // the generator's output. No digest at all also counts as a mismatch.
        if (const std::optional<std::string> made = sha256OfFile(path); !known.empty() && made != known) {
            std::fprintf(stderr, "kestrix-bench: the mesh made at %s has the SHA-256 %s, not the family's %s\n",
                         shownText(path).c_str(), made.value_or("(unreadable)").c_str(), known.c_str());
            std::exit(1);
        }
    }
    return paths;
}

// Needs at least one mesh, and every mesh must hold the same modes and thread counts in the same
// order as the first: the outer loop takes one index k across all the meshes, which puts the sizes
// of one mode under each other.
nlohmann::ordered_json printScaling(const std::vector<MeshFigures>& meshes, const Options& o, double emptyMicroseconds)
{
    std::printf("\nscaling, path %s: time per frame against triangles (empty frame %.1f us)\n", o.pathName.c_str(),
                emptyMicroseconds);
    std::printf("%4s ", "mode");
    if (o.threadColumns)
        std::printf("%7s ", "threads");
    std::printf("%10s %12s %12s %12s %10s\n", "triangles", "us/frame", "ns/triangle", "ns/step", "x per 10x");
    json scaling = json::array();
    for (std::size_t k = 0; k < meshes.front().results.size(); ++k) {
        double previousWork = 0;
        double previousTriangles = 0;
        for (const MeshFigures& mesh : meshes) {
            const ModeFigures& f = mesh.results[k];
            std::printf("%4d ", f.mode);
            if (o.threadColumns)
                std::printf("%7d ", f.threads);
            // This also keeps a rate of 0 out of the division below. Such a row is printed but
            // gets no entry in the returned array.
            if (!f.failure.empty() || f.framesPerSecond <= 0) {
                std::printf("%10d   stopped: %s\n", mesh.triangles, f.failure.c_str());
                // Forgets the size before, so the next mesh shows "-" rather than growth measured
                // across the gap.
                previousTriangles = 0;
                continue;
            }
            const double us = 1e6 / f.framesPerSecond;
            // A frame timed faster than the empty one counts as no work, not as negative work; the
            // next size then has nothing to grow from and shows "-".
            const double work = std::max(0.0, us - emptyMicroseconds);
            // Microseconds times 1000 are nanoseconds: 2000 frames per second are 500 us, less an
            // empty frame of 100 us leaves 400 us, and over 100000 triangles that is 4 ns each.
            const double perTriangle = mesh.triangles > 0 ? work * 1000.0 / mesh.triangles : 0;
            char growth[32] = "-";
            char step[32] = "-";
            if (previousTriangles > 0 && previousWork > 0 && mesh.triangles > previousTriangles) {
                // Scales the growth to a tenfold step whatever the real step was. From 1000
                // triangles at 10 us to 4000 at 40 us, the work grows 4 times, and 4 * (10 * 1000
                // / 4000) gives 10.00; the step column gives 30 us * 1000 / 3000 = 10.00 ns.
                std::snprintf(growth, sizeof growth, "%.2f",
                              (work / previousWork) * (10.0 * previousTriangles / double(mesh.triangles)));
                std::snprintf(step, sizeof step, "%.2f",
                              (work - previousWork) * 1000.0 / (double(mesh.triangles) - previousTriangles));
            }
            std::printf("%10d %12.1f %12.2f %12s %10s\n", mesh.triangles, us, perTriangle, step, growth);
            // The time per frame still includes the empty frame, while the time per triangle
            // leaves it out.
            scaling.push_back({{"mode", f.mode},
                               {"threads", f.threads},
                               {"triangles", mesh.triangles},
                               {"microsecondsPerFrame", us},
                               {"nanosecondsPerTriangle", perTriangle}});
            previousWork = work;
            previousTriangles = mesh.triangles;
        }
    }
    return scaling;
}
