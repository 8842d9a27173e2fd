#pragma once
// The instruction sets the inner kernels are built for. The build targets every
// machine of its architecture with the generic kernels; the kernels that gain
// from wider registers are compiled once more for SSE4.1 and AVX2 on x86-64
// and for NEON on ARM64, and the widest this CPU runs is taken at start-up.
// A WebAssembly build made for SIMD (web/CMakeLists.txt) has its 128-bit
// kernels beside the generic ones; an engine without SIMD cannot load it, and
// takes the build without.
// Every path gives the same bytes: a wider one only does more of the same
// arithmetic at once.
#include <vector>

enum class CpuPath { generic, sse41, avx2, neon, wasmSimd };

// The path the kernels take now: at start-up the widest this CPU runs.
CpuPath activeCpuPath();
// The paths this CPU runs, generic first.
std::vector<CpuPath> supportedCpuPaths();
// Makes the kernels take path from now on; false, and nothing changed, when
// this CPU cannot run it. Not to be called while a frame is being drawn.
bool useCpuPath(CpuPath path);
// "generic", "sse4.1", "avx2", "neon" or "wasm-simd128".
const char* cpuPathName(CpuPath path);

// Read by the kernels on every call; written only by useCpuPath and at start-up.
extern CpuPath kernelPath;
