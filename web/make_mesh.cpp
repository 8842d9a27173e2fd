// The mesh family's maker for node, which the web build's tests run to show
// that WebAssembly makes the bytes of every machine: node make-mesh.js SIZE
// FILE writes the family's mesh of SIZE triangles (such as 1k or 1m) to FILE,
// as kestrix-bench --make-mesh does natively.
#include <cstdio>
#include <string>

#include "tools/mesh_family.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-mesh.js SIZE FILE\n");
        return 2;
    }
    const std::optional<std::int64_t> triangles = familySizeTriangles(argv[1]);
    if (!triangles) {
        std::fprintf(stderr, "make-mesh: a size such as 10k or 1m, not %s\n", argv[1]);
        return 2;
    }
    std::string error;
    if (!meshGridFor(*triangles, error)) {
        std::fprintf(stderr, "make-mesh: %s\n", error.c_str());
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "make-mesh: cannot write %s\n", argv[2]);
        return 1;
    }
    const bool made = makeFamilyMesh(
        *triangles,
        [out](std::string_view piece) { return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size(); },
        error);
    if (std::fclose(out) != 0 || !made) {
        std::fprintf(stderr, "make-mesh: %s\n", made ? "cannot write the file" : error.c_str());
        return 1;
    }
    return 0;
}
