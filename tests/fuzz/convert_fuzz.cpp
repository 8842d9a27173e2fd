// Feeds arbitrary bytes to kestrix-convert's whole path in one process: the
// import library reads them from memory, then come the checks of the scene,
// the passing of the triangles between processes, the conversion and the
// writing of the mesh file. An input is a line naming the format (its file
// extension), one character whose low four bits pick the options, and the
// file. The format "scene" makes the bytes into an imported scene directly,
// with any counts, corners, coordinates and placements, for the reader's own
// checks. Every input must end with a written file or a refusal: a crash, a
// hang, a leak or undefined behaviour in kestrix-convert is a find.
#include <assimp/scene.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "tools/convert/convert.h"
#include "tools/convert/mesh_transfer.h"
#include "tools/convert/scene_reader.h"

namespace {
// The formats fuzzed, each read by its own reader alone. The tool runs the
// import library in a child process, which contains the library's own
// faults; here it runs in the fuzzer's process, so a format whose reader
// crashes, loops or asks for memory without bound on a few changed bytes
// would stop every run inside the library, whose code is not built with the
// sanitizers and is not ours to fix. Left out for that reason, as fuzzing
// found: obj, off, ply, dae and raw (crashes on corrupted counts, indices and
// colours within a minute or two), ogex (reads past its text), x3d (frees
// twice), ac and nff (allocate by their counts unchecked), smd and sib
// (loop). Left out untried, for crashing in the library on the mutated test
// models: mdl, fbx, x, 3mf, zae.
// What they import takes the same checks and conversion, and "scene" reaches
// those with any scene at all.
const char* const formats[] = {"scene", "stl", "3ds",     "gltf",    "glb", "ase",     "lwo", "ms3d",
                               "b3d",   "cob", "dxf",     "irrmesh", "q3o", "ter",     "xgl", "amf",
                               "csm",   "bvh", "md5mesh", "iqm",     "3d",  "mesh.xml"};

std::string meshPath;

float anyFloat(FuzzedDataProvider& in)
{
    return std::bit_cast<float>(in.ConsumeIntegral<std::uint32_t>());  // NaNs and infinities too
}

// A scene as an importer hands it over, its arrays as long as its counts say,
// everything else (corners, mesh numbers, coordinates, placements) as the
// bytes say.
std::unique_ptr<aiScene> sceneFrom(FuzzedDataProvider& in)
{
    auto scene = std::make_unique<aiScene>();
    scene->mNumMaterials = in.ConsumeIntegralInRange(0, 2);
    scene->mMaterials = new aiMaterial*[scene->mNumMaterials];
    for (unsigned m = 0; m < scene->mNumMaterials; ++m) {
        scene->mMaterials[m] = new aiMaterial;
        const aiColor4D c(anyFloat(in), anyFloat(in), anyFloat(in), 1);
        scene->mMaterials[m]->AddProperty(&c, 1, AI_MATKEY_COLOR_DIFFUSE);
    }
    scene->mNumMeshes = in.ConsumeIntegralInRange(0, 3);
    scene->mMeshes = new aiMesh*[scene->mNumMeshes];
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        aiMesh* mesh = scene->mMeshes[m] = new aiMesh;
        const unsigned n = mesh->mNumVertices = in.ConsumeIntegralInRange(0, 40);
        mesh->mVertices = new aiVector3D[n];
        const bool sensible = in.ConsumeBool();
        for (unsigned v = 0; v < n; ++v)
            mesh->mVertices[v] = sensible
                                     ? aiVector3D(in.ConsumeIntegralInRange(-9, 9), in.ConsumeIntegralInRange(-9, 9),
                                                  in.ConsumeIntegralInRange(-9, 9))
                                     : aiVector3D(anyFloat(in), anyFloat(in), anyFloat(in));
        if (in.ConsumeBool()) {
            mesh->mColors[0] = new aiColor4D[n];
            for (unsigned v = 0; v < n; ++v)
                mesh->mColors[0][v] = aiColor4D(anyFloat(in), anyFloat(in), anyFloat(in), 1);
        }
        mesh->mMaterialIndex = in.ConsumeIntegralInRange(0, 3);
        mesh->mNumFaces = in.ConsumeIntegralInRange(0, 60);
        mesh->mFaces = new aiFace[mesh->mNumFaces];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            aiFace& face = mesh->mFaces[f];
            face.mNumIndices = in.ConsumeIntegralInRange(1, 4);
            face.mIndices = new unsigned[face.mNumIndices];
            for (unsigned k = 0; k < face.mNumIndices; ++k)
                face.mIndices[k] = in.ConsumeIntegralInRange(0u, n + (in.ConsumeBool() ? 0 : 2));
        }
    }
    const auto node = [&](const char* name) {
        aiNode* node = new aiNode(name);
        if (in.ConsumeBool())
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    node->mTransformation[r][c] = anyFloat(in);
        node->mNumMeshes = in.ConsumeIntegralInRange(0, 3);
        node->mMeshes = new unsigned[node->mNumMeshes];
        for (unsigned i = 0; i < node->mNumMeshes; ++i)
            node->mMeshes[i] = in.ConsumeIntegralInRange(0u, scene->mNumMeshes);
        return node;
    };
    scene->mRootNode = node("root");
    const unsigned children = in.ConsumeIntegralInRange(0, 3);
    scene->mRootNode->mNumChildren = children;
    scene->mRootNode->mChildren = new aiNode*[children];
    for (unsigned i = 0; i < children; ++i) {
        scene->mRootNode->mChildren[i] = node("child");
        scene->mRootNode->mChildren[i]->mParent = scene->mRootNode;
    }
    return scene;
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    meshPath = (std::filesystem::temp_directory_path() / ("kestrix-convert-fuzz-" + std::to_string(getpid()) + ".asc"))
                   .string();
    return 0;
}

// What the import library itself leaks is the library's; kestrix-convert's
// own leaks are still found.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libassimp.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    if (lineEnd == std::string_view::npos || lineEnd + 1 >= input.size())
        return 0;
    const std::string hint(input.substr(0, lineEnd));
    bool known = false;
    for (const char* f : formats)
        known = known || hint == f;
    if (!known)
        return 0;
    const unsigned bits = std::uint8_t(input[lineEnd + 1]);
    const std::string_view file = input.substr(lineEnd + 2);

    ConvertOptions options;
    options.input = hint + " input";
    options.output = meshPath;
    options.read.keepCreases = bits & 1;
    options.read.colourPerMesh = bits & 2;
    options.dropDegenerate = bits & 4;
    options.keepPosition = bits & 8;
    MeshSet set;
    ReadCounts counts;
    std::string error;
    if (hint == "scene") {
        FuzzedDataProvider in(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
        if (!readScene(*sceneFrom(in), options.read, bits & 16, set, counts, error))
            return 0;
    } else if (!importMeshFromMemory(file.data(), file.size(), hint.c_str(), options.read, set, counts, error)) {
        return 0;
    }

    // What the tool's child sends must read back as it was.
    std::string bytes;
    encodeMeshSet(set, counts, bytes);
    MeshSet received;
    ReadCounts receivedCounts;
    if (!decodeMeshSet(bytes, received, receivedCounts) || received.parts.size() != set.parts.size() ||
        received.colours != set.colours || receivedCounts.nonFinite != counts.nonFinite)
        __builtin_trap();

    std::ostream quiet(nullptr);
    writeConverted(received, receivedCounts, options, quiet);
    std::remove(meshPath.c_str());
    return 0;
}
