// Feeds arbitrary bytes to the mesh loader as a file and computes the normals
// of what it loads. Every input must end with a loaded Object or a
// RendererException: a crash, a hang, a leak or undefined behaviour is a find.
// Each input is loaded twice, on one thread and scanned in shares of a few
// bytes on several, and both loads must end alike with the same values.
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scene/object.h"

namespace {
std::string meshPath;

// The message a load ends with (empty when it completes) and every value it
// leaves, as bits.
std::vector<std::uint32_t> load(int threads)
{
    Object object;
    std::vector<std::uint32_t> values;
    const auto add = [&](float f) { values.push_back(std::bit_cast<std::uint32_t>(f)); };
    try {
        object.loadAsc(meshPath.c_str(), 1.0f, threads, 1);
        object.computeNormals();
    } catch (RendererException failure) {
        for (const char* c = failure.message; *c; ++c)
            values.push_back(std::uint8_t(*c));
    }
    values.push_back(std::uint32_t(object.vertexCount));
    values.push_back(std::uint32_t(object.triangleCount));
    values.push_back(std::uint32_t(object.colorCount));
    for (float f : {object.minX, object.maxX, object.minY, object.maxY, object.minZ, object.maxZ})
        add(f);
    for (const Vertex* v = object.vertices; v; v = v->next)
        for (float f : {v->x, v->y, v->z, v->nx, v->ny, v->nz})
            add(f);
    for (const Triangle* t = object.triangles; t; t = t->next) {
        for (const Vertex* v : {t->v0, t->v1, t->v2})
            for (float f : {v->x, v->y, v->z})
                add(f);
        values.push_back(t->material->colorIndex);
    }
    return values;
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The loader's progress lines would drown the fuzzer's own report.
    std::freopen("/dev/null", "w", stdout);
    meshPath =
        (std::filesystem::temp_directory_path() / ("kestrix-fuzz-" + std::to_string(getpid()) + ".asc")).string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(meshPath.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const std::vector<std::uint32_t> one = load(1);
    if (load(2 + int(size % 7)) != one)
        std::abort();  // the shares loaded otherwise than one thread
    std::remove(meshPath.c_str());
    return 0;
}
