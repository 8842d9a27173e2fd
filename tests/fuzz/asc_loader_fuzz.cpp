// Feeds arbitrary bytes to the mesh loader as a file and computes the normals
// of what it loads. Every input must end with a loaded Object or a
// RendererException: a crash, a hang, a leak or undefined behaviour is a find.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "scene/object.h"

namespace {
std::string meshPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The loader's progress lines would drown the fuzzer's own report.
    std::freopen("/dev/null", "w", stdout);
    meshPath = (std::filesystem::temp_directory_path() / ("kestrix-fuzz-" + std::to_string(getpid()) + ".asc")).string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(meshPath.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    Object object;
    try {
        object.loadAsc(meshPath.c_str(), 1.0f);
        object.computeNormals();
    } catch (RendererException) {
    }
    std::remove(meshPath.c_str());
    return 0;
}
