#include "raster/cpu_path.h"

namespace {
bool runs(CpuPath path)
{
#if defined(__x86_64__)
    // The features are read by a constructor of the runtime, which may not
    // have run yet when this file's start-up value is set.
    __builtin_cpu_init();
    switch (path) {
    case CpuPath::generic: return true;
    case CpuPath::sse41: return __builtin_cpu_supports("sse4.1");
    case CpuPath::avx2: return __builtin_cpu_supports("avx2");
    case CpuPath::neon:
    case CpuPath::wasmSimd: return false;
    }
    return false;
#elif defined(__aarch64__)
    // Every ARM64 CPU has NEON.
    return path == CpuPath::generic || path == CpuPath::neon;
#elif defined(__wasm_simd128__)
    // The engine loaded the module, so it runs its SIMD.
    return path == CpuPath::generic || path == CpuPath::wasmSimd;
#else
    return path == CpuPath::generic;
#endif
}

CpuPath widestPath()
{
    for (CpuPath path : {CpuPath::avx2, CpuPath::sse41, CpuPath::neon, CpuPath::wasmSimd})
        if (runs(path))
            return path;
    return CpuPath::generic;
}
}

CpuPath kernelPath = widestPath();

CpuPath activeCpuPath()
{
    return kernelPath;
}

std::vector<CpuPath> supportedCpuPaths()
{
    std::vector<CpuPath> paths;
    for (CpuPath path : {CpuPath::generic, CpuPath::sse41, CpuPath::avx2, CpuPath::neon, CpuPath::wasmSimd})
        if (runs(path))
            paths.push_back(path);
    return paths;
}

bool useCpuPath(CpuPath path)
{
    if (!runs(path))
        return false;
    kernelPath = path;
    return true;
}

const char* cpuPathName(CpuPath path)
{
    switch (path) {
    case CpuPath::generic: return "generic";
    case CpuPath::sse41: return "sse4.1";
    case CpuPath::avx2: return "avx2";
    case CpuPath::neon: return "neon";
    case CpuPath::wasmSimd: return "wasm-simd128";
    }
    return "generic";
}
