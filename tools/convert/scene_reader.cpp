#include "tools/convert/scene_reader.h"

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tools/convert/asc_writer.h"

namespace {
constexpr std::uint32_t unnumbered = 0xFFFFFFFFu;
constexpr Rgb defaultGrey = {128, 128, 128};

// A placement in double precision: out = m * (x, y, z, 1), the bottom row 0 0 0 1.
struct Affine {
    double m[3][4];

    static Affine identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}; }
    Affine then(const aiMatrix4x4& local) const  // this * local
    {
        const double l[4][4] = {{local.a1, local.a2, local.a3, local.a4},
                                {local.b1, local.b2, local.b3, local.b4},
                                {local.c1, local.c2, local.c3, local.c4},
                                {local.d1, local.d2, local.d3, local.d4}};
        Affine out;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                out.m[r][c] = m[r][0] * l[0][c] + m[r][1] * l[1][c] + m[r][2] * l[2][c] + m[r][3] * l[3][c];
        return out;
    }
    // A placement that mirrors turns counter-clockwise faces clockwise.
    bool mirrors() const
    {
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        return det < 0;
    }
};

std::uint8_t colourByte(double c)
{
    if (!(c > 0))
        return 0;  // also a colour that is not a number
    if (c >= 1)
        return 255;
    return std::uint8_t(std::lround(c * 255.0));
}

bool sameText(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// The colour of a material, or the renderer's default grey for the material
// that importers make up for meshes that have none: unnamed or named
// DefaultMaterial, and without a colour of its own (white or grey).
Rgb materialColour(const aiMaterial& material)
{
    aiString name;
    material.Get(AI_MATKEY_NAME, name);
    aiColor4D c;
    if (material.Get(AI_MATKEY_COLOR_DIFFUSE, c) != AI_SUCCESS && material.Get(AI_MATKEY_BASE_COLOR, c) != AI_SUCCESS)
        return defaultGrey;
    const bool madeUp = name.length == 0 || sameText(name.C_Str(), AI_DEFAULT_MATERIAL_NAME);
    if (madeUp && c.r == c.g && c.g == c.b)
        return defaultGrey;
    return {colourByte(c.r), colourByte(c.g), colourByte(c.b)};
}

// Well apart from its neighbours for any number of meshes: hues a golden
// angle apart, at two alternating brightnesses.
Rgb meshColour(std::size_t meshNumber)
{
    const double hue = std::fmod(double(meshNumber) * 0.38196601125, 1.0) * 6.0;
    const double value = meshNumber % 2 ? 0.75 : 0.95;
    const double saturation = 0.65;
    const int sector = int(hue);
    const double f = hue - sector;
    const double p = value * (1 - saturation), q = value * (1 - saturation * f), t = value * (1 - saturation * (1 - f));
    double r = value, g = t, b = p;
    switch (sector) {
    case 1: r = q, g = value, b = p; break;
    case 2: r = p, g = value, b = t; break;
    case 3: r = p, g = q, b = value; break;
    case 4: r = t, g = p, b = value; break;
    case 5: r = value, g = p, b = q; break;
    }
    return {colourByte(r), colourByte(g), colourByte(b)};
}

// Finds vertices of one part by their exact position, so that corners the
// input keeps apart (for texture seams, normals or one copy per face) meet.
// Open addressing over the part's own vertex numbers; -0 and +0 are one position.
class PositionWelder {
public:
    PositionWelder(MeshPart& part, std::size_t expected) : part_(part)
    {
        std::size_t size = 16;
        while (size < 2 * (expected + part.vertexCount()))
            size *= 2;
        slots_.assign(size, unnumbered);
        for (std::uint32_t v = 0; v < part.vertexCount(); ++v)
            place(v);
    }

    std::uint32_t number(const float p[3])
    {
        const float key[3] = {p[0] + 0.0f, p[1] + 0.0f, p[2] + 0.0f};
        std::size_t slot = hash(key) & (slots_.size() - 1);
        while (slots_[slot] != unnumbered) {
            const float* q = &part_.positions[3 * std::size_t(slots_[slot])];
            if (q[0] == key[0] && q[1] == key[1] && q[2] == key[2])
                return slots_[slot];
            slot = (slot + 1) & (slots_.size() - 1);
        }
        const std::uint32_t v = std::uint32_t(part_.vertexCount());
        part_.positions.insert(part_.positions.end(), key, key + 3);
        slots_[slot] = v;
        return v;
    }

private:
    static std::size_t hash(const float k[3])
    {
        std::uint64_t h = std::bit_cast<std::uint32_t>(k[0]);
        h = h * 0x9E3779B97F4A7C15ull ^ std::bit_cast<std::uint32_t>(k[1]);
        h = h * 0x9E3779B97F4A7C15ull ^ std::bit_cast<std::uint32_t>(k[2]);
        h *= 0x9E3779B97F4A7C15ull;
        return std::size_t(h >> 20);
    }
    void place(std::uint32_t v)
    {
        std::size_t slot = hash(&part_.positions[3 * std::size_t(v)]) & (slots_.size() - 1);
        while (slots_[slot] != unnumbered)
            slot = (slot + 1) & (slots_.size() - 1);
        slots_[slot] = v;
    }

    MeshPart& part_;
    std::vector<std::uint32_t> slots_;
};

class SceneReader {
public:
    SceneReader(const aiScene& scene, const ReadOptions& options, MeshSet& out, ReadCounts& counts)
        : scene_(scene), options_(options), out_(out), counts_(counts)
    {
    }

    bool readNodes(const Affine& root, std::string& error)
    {
        if (!scene_.mRootNode)
            return true;
        std::vector<std::pair<const aiNode*, Affine>> pending = {
            {scene_.mRootNode, root.then(scene_.mRootNode->mTransformation)}};
        while (!pending.empty()) {
            const auto [node, placement] = pending.back();
            pending.pop_back();
            if (node->mNumMeshes && !node->mMeshes) {
                error = "a node names meshes it does not list";
                return false;
            }
            for (unsigned i = 0; i < node->mNumMeshes; ++i) {
                const unsigned m = node->mMeshes[i];
                if (m >= scene_.mNumMeshes || !scene_.mMeshes || !scene_.mMeshes[m]) {
                    error = "a node places mesh " + std::to_string(m) + " of " + std::to_string(scene_.mNumMeshes);
                    return false;
                }
                if (!readMesh(*scene_.mMeshes[m], m, *node, placement, error))
                    return false;
            }
            if (node->mNumChildren && !node->mChildren) {
                error = "a node names children it does not list";
                return false;
            }
            // Children pushed last first, so they are read in the file's order.
            // Some readers leave empty places among them (RAW files do); they
            // place nothing.
            for (unsigned i = node->mNumChildren; i-- > 0;)
                if (node->mChildren[i])
                    pending.emplace_back(node->mChildren[i], placement.then(node->mChildren[i]->mTransformation));
        }
        return true;
    }

private:
    std::uint32_t colourNumber(Rgb c)
    {
        const std::uint32_t packed = std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
        const auto [at, added] = colourNumbers_.try_emplace(packed, std::uint32_t(out_.colours.size()));
        if (added)
            out_.colours.push_back(c);
        return at->second;
    }

    bool readMesh(const aiMesh& mesh, unsigned meshNumber, const aiNode& node, const Affine& placement,
                  std::string& error)
    {
        const std::string which = "mesh " + std::to_string(meshNumber);
        if ((mesh.mNumVertices && !mesh.mVertices) || (mesh.mNumFaces && !mesh.mFaces)) {
            error = which + " lacks the vertices or faces it counts";
            return false;
        }
        MeshPart part;
        part.name = node.mName.length ? node.mName.C_Str() : mesh.mName.C_Str();
        if (part.name.empty())
            part.name = "mesh" + std::to_string(out_.parts.size() + 1);

        const std::size_t n = mesh.mNumVertices;
        std::vector<float> placed(3 * n);
        std::vector<std::uint8_t> finite(n, 0);
        for (std::size_t v = 0; v < n; ++v) {
            const aiVector3D& p = mesh.mVertices[v];
            bool ok = true;
            for (int r = 0; r < 3; ++r) {
                const double* m = placement.m[r];
                placed[3 * v + r] = float(m[0] * double(p.x) + m[1] * double(p.y) + m[2] * double(p.z) + m[3]);
                ok = ok && std::isfinite(placed[3 * v + r]);
            }
            finite[v] = ok;
        }

        const bool fromVertexColours = !options_.colourPerMesh && mesh.HasVertexColors(0);
        std::uint32_t fixedColour = 0;
        if (options_.colourPerMesh)
            fixedColour = colourNumber(meshColour(out_.parts.size()));
        else if (!fromVertexColours)
            fixedColour =
                colourNumber(mesh.mMaterialIndex < scene_.mNumMaterials && scene_.mMaterials[mesh.mMaterialIndex]
                                 ? materialColour(*scene_.mMaterials[mesh.mMaterialIndex])
                                 : defaultGrey);

        PositionWelder welder(part, options_.keepCreases ? 0 : n);
        std::vector<std::uint32_t> number(n, unnumbered);
        const bool mirrored = placement.mirrors();
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices && !face.mIndices) {
                error = which + " lacks the corners of face " + std::to_string(f);
                return false;
            }
            for (unsigned k = 0; k < face.mNumIndices; ++k)
                if (face.mIndices[k] >= n) {
                    error = "face " + std::to_string(f) + " of " + which + " names vertex " +
                            std::to_string(face.mIndices[k]) + " of " + std::to_string(n);
                    return false;
                }
            if (face.mNumIndices != 3) {
                ++counts_.notTriangles;
                continue;
            }
            std::uint32_t corner[3] = {face.mIndices[0], face.mIndices[1], face.mIndices[2]};
            if (mirrored)
                std::swap(corner[1], corner[2]);
            if (!finite[corner[0]] || !finite[corner[1]] || !finite[corner[2]]) {
                ++counts_.nonFinite;
                continue;
            }
            for (std::uint32_t c : corner) {
                if (number[c] == unnumbered) {
                    if (options_.keepCreases) {
                        number[c] = std::uint32_t(part.vertexCount());
                        part.positions.insert(part.positions.end(), &placed[3 * c], &placed[3 * c] + 3);
                    } else {
                        number[c] = welder.number(&placed[3 * c]);
                    }
                }
                part.corners.push_back(number[c]);
            }
            if (fromVertexColours) {
                double sum[3] = {0, 0, 0};
                for (std::uint32_t c : corner) {
                    sum[0] += mesh.mColors[0][c].r;
                    sum[1] += mesh.mColors[0][c].g;
                    sum[2] += mesh.mColors[0][c].b;
                }
                part.colours.push_back(
                    colourNumber({colourByte(sum[0] / 3), colourByte(sum[1] / 3), colourByte(sum[2] / 3)}));
            } else {
                part.colours.push_back(fixedColour);
            }
        }
        if (part.faceCount())
            out_.parts.push_back(std::move(part));
        return true;
    }

    const aiScene& scene_;
    const ReadOptions& options_;
    MeshSet& out_;
    ReadCounts& counts_;
    std::unordered_map<std::uint32_t, std::uint32_t> colourNumbers_;
};

// What the nodes place, counted without placing it.
struct Placements {
    std::uint64_t triangles = 0;
    std::uint64_t meshes = 0;  // placed meshes with triangles, each at least one sub-object

    // Saturating: a count past 2^64 is as refused as one just past the limits.
    void add(const Placements& more)
    {
        triangles = triangles + more.triangles < triangles ? ~std::uint64_t(0) : triangles + more.triangles;
        meshes = meshes + more.meshes < meshes ? ~std::uint64_t(0) : meshes + more.meshes;
    }
};

// Counts what readNodes would place, node by node, each node once: a node
// that several others name counts under each of them, as it is placed under
// each. Depth first without recursion, so a chain of nodes cannot exhaust the
// stack. False with the reason in error for a node among its own descendants.
bool countPlacements(const aiScene& scene, Placements& placed, std::string& error)
{
    std::vector<std::uint64_t> meshTriangles(scene.mNumMeshes, 0);
    for (unsigned m = 0; m < scene.mNumMeshes; ++m)
        if (scene.mMeshes && scene.mMeshes[m] && scene.mMeshes[m]->mFaces)
            for (unsigned f = 0; f < scene.mMeshes[m]->mNumFaces; ++f)
                meshTriangles[m] += scene.mMeshes[m]->mFaces[f].mNumIndices == 3;
    if (!scene.mRootNode)
        return true;
    std::unordered_map<const aiNode*, Placements> under;                            // nodes counted
    std::unordered_set<const aiNode*> open;                                         // nodes on the path being walked
    std::vector<std::pair<const aiNode*, unsigned>> path = {{scene.mRootNode, 0}};  // a node and its next child
    open.insert(scene.mRootNode);
    while (!path.empty()) {
        const aiNode* node = path.back().first;
        const unsigned next = path.back().second++;
        if (node->mChildren && next < node->mNumChildren) {
            const aiNode* child = node->mChildren[next];
            if (!child || under.count(child))
                continue;
            if (!open.insert(child).second) {
                error = "a node is among its own descendants";
                return false;
            }
            path.emplace_back(child, 0);
            continue;
        }
        Placements here;
        for (unsigned i = 0; node->mMeshes && i < node->mNumMeshes; ++i)
            if (node->mMeshes[i] < scene.mNumMeshes && meshTriangles[node->mMeshes[i]])
                here.add({meshTriangles[node->mMeshes[i]], 1});
        for (unsigned i = 0; node->mChildren && i < node->mNumChildren; ++i)
            if (node->mChildren[i])
                here.add(under[node->mChildren[i]]);
        under[node] = here;
        open.erase(node);
        path.pop_back();
    }
    placed = under[scene.mRootNode];
    return true;
}

// Prints "reading N%" each time the import passes another tenth.
class TenthsReporter : public Assimp::ProgressHandler {
public:
    explicit TenthsReporter(std::ostream& out) : out_(out) {}
    bool Update(float percentage) override
    {
        const int tenth = int(percentage * 10);
        if (tenth > lastTenth_ && tenth <= 10) {
            lastTenth_ = tenth;
            out_ << "kestrix-convert: reading " << tenth * 10 << "%\n" << std::flush;
        }
        return true;
    }

private:
    std::ostream& out_;
    int lastTenth_ = 0;
};

// Whether a file of this extension (or format hint) is read with +y up.
bool upIsYFor(std::string extension, UpAxis up)
{
    if (up != UpAxis::automatic)
        return up == UpAxis::y;
    // The import library turns most formats to +y up itself, but hands over
    // 3DS files as they are stored, with +z up as the renderer has it.
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension != ".3ds" && extension != ".prj" && extension != "3ds" && extension != "prj";
}

// A header is a few lines of text; a megabyte without end_header is no header.
constexpr std::size_t plyHeaderSearch = 1 << 20;

// The import library's PLY reader never returns from a header that ends before
// its end_header line, so such a file is refused before it is handed over.
bool plyHeaderEnds(std::string_view head)
{
    head = head.substr(0, plyHeaderSearch);
    if (head.rfind("ply", 0) != 0 || (head.size() > 3 && head[3] != '\n' && head[3] != '\r'))
        return true;  // not a PLY file: the import library decides
    return head.find("end_header") != std::string_view::npos;
}

// The post-processing after the library's own check of the scene, which runs
// first and alone, so that a scene it finds broken (a face naming a vertex
// the mesh lacks, a node naming a mesh the scene lacks) is refused before the
// steps that rely on it run.
unsigned stepsAfterCheck(const ReadOptions& options)
{
    unsigned flags = aiProcess_Triangulate;
    if (options.keepCreases)
        flags |= aiProcess_RemoveComponent | aiProcess_JoinIdenticalVertices;
    return flags;
}

// An importer with the tool's settings. With onlyFormat, it keeps only the
// reader of that extension: a memory import is told what it reads, and the
// importer would otherwise try every reader on content the named one refuses.
std::unique_ptr<Assimp::Importer> makeImporter(const ReadOptions& options, std::ostream* progress,
                                               const char* onlyFormat)
{
    auto importer = std::make_unique<Assimp::Importer>();
    if (options.keepCreases) {
        // Joining compares every vertex attribute; of those only the normals
        // should keep corners apart.
        importer->SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_TEXCOORDS |
                                                                 aiComponent_TANGENTS_AND_BITANGENTS |
                                                                 aiComponent_BONEWEIGHTS);
    }
    if (progress)
        importer->SetProgressHandler(new TenthsReporter(*progress));  // the importer owns and deletes it
    if (onlyFormat) {
        const Assimp::BaseImporter* kept = importer->GetImporter(onlyFormat);
        std::vector<Assimp::BaseImporter*> others;
        for (std::size_t i = 0; i < importer->GetImporterCount(); ++i)
            if (importer->GetImporter(i) != kept)
                others.push_back(importer->GetImporter(i));
        for (Assimp::BaseImporter* reader : others) {
            importer->UnregisterLoader(reader);
            delete reader;  // no longer the importer's to delete
        }
    }
    return importer;
}

// What the post-processing steps and readScene rely on in the meshes: the
// arrays that the counts promise, and corners that name vertices of their mesh.
bool meshesAreSound(const aiScene& scene)
{
    if (scene.mNumMeshes && !scene.mMeshes)
        return false;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh* mesh = scene.mMeshes[m];
        if (!mesh || (mesh->mNumVertices && !mesh->mVertices) || (mesh->mNumFaces && !mesh->mFaces))
            return false;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (!face.mNumIndices || !face.mIndices)
                return false;
            for (unsigned k = 0; k < face.mNumIndices; ++k)
                if (face.mIndices[k] >= mesh->mNumVertices)
                    return false;
        }
    }
    return true;
}

// Sets each mesh's kinds of primitive to those its faces have. The library's
// check refuses a kind a mesh lacks but lets one pass that no face has, and
// triangulation stops the process on a mesh marked as holding polygons that
// holds none.
void markPrimitiveTypes(aiScene& scene)
{
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        aiMesh& mesh = *scene.mMeshes[m];
        unsigned types = 0;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const unsigned n = mesh.mFaces[f].mNumIndices;
            types |= n == 1   ? aiPrimitiveType_POINT
                     : n == 2 ? aiPrimitiveType_LINE
                     : n == 3 ? aiPrimitiveType_TRIANGLE
                              : aiPrimitiveType_POLYGON;
        }
        mesh.mPrimitiveTypes = types;
    }
}

// Imports with read(importer, flags): the library's validation, our own check
// of the meshes, then the other steps. The validation covers the whole scene,
// lights, cameras and animations too, and some readers make scenes it refuses
// for what the meshes do not touch (a light without its node, an empty extra
// mesh). Such a file is read once more without the validation, by an
// importer of its own (readers keep state between files), and goes on when
// its meshes are sound; sceneFault then keeps the validation's finding. The
// scene lives as long as importer.
template <typename Read>
const aiScene* importChecked(std::unique_ptr<Assimp::Importer>& importer, const ReadOptions& options,
                             std::ostream* progress, const char* onlyFormat, Read read, std::string& error,
                             std::string& sceneFault)
{
    importer = makeImporter(options, progress, onlyFormat);
    const aiScene* scene = read(*importer, aiProcess_ValidateDataStructure);
    if (!scene) {
        error = importer->GetErrorString();
        const std::string failed = "Validation failed: ";
        if (error.rfind(failed, 0) != 0) {
            if (error.empty())
                error = "the file could not be imported";
            return nullptr;
        }
        error = "the scene is broken: " + error.substr(failed.size());
        importer = makeImporter(options, nullptr, onlyFormat);
        scene = read(*importer, 0u);
        if (!scene || !meshesAreSound(*scene))
            return nullptr;
        sceneFault = error.substr(error.find(": ") + 2);
    } else if (!meshesAreSound(*scene)) {
        error = "the meshes are broken";
        return nullptr;
    }
    // The scene is the importer's; the steps below change it in place as well.
    markPrimitiveTypes(const_cast<aiScene&>(*scene));
    scene = importer->ApplyPostProcessing(stepsAfterCheck(options));
    if (!scene)
        error = importer->GetErrorString();
    return scene;
}
}

bool readScene(const aiScene& scene, const ReadOptions& options, bool upIsY, MeshSet& out, ReadCounts& counts,
               std::string& error)
{
    Placements placed;
    if (!countPlacements(scene, placed, error))
        return false;
    if (placed.triangles > maxLoaderCount) {
        error = "its nodes place " + std::to_string(placed.triangles) + " triangles; kestrix counts at most " +
                std::to_string(maxLoaderCount);
        return false;
    }
    // Each count within the limit on its own first, so that the sum cannot overflow.
    const std::uint64_t limit = options.sizeLimit;
    if (placed.triangles > limit / leastFaceBytes || placed.meshes > limit / leastPartBytes ||
        placed.triangles * leastFaceBytes + placed.meshes * leastPartBytes > limit) {
        error = "its nodes place " + std::to_string(placed.triangles) + " triangles in " +
                std::to_string(placed.meshes) + " meshes, more than a mesh file of " + sizeText(options.sizeLimit) +
                " holds (see --size-limit)";
        return false;
    }
    Affine root = Affine::identity();
    if (upIsY)
        root = {{{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}};  // x := z, y := x, z := y: a rotation, no mirror
    return SceneReader(scene, options, out, counts).readNodes(root, error);
}

bool importMesh(const std::string& path, const ReadOptions& options, MeshSet& out, ReadCounts& counts,
                std::string& error, std::ostream* progress)
{
    std::ifstream in(path, std::ios::binary);
    std::string head(plyHeaderSearch, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(std::size_t(in.gcount()));
    if (!plyHeaderEnds(head)) {
        error = "its PLY header has no end_header";
        return false;
    }
    std::unique_ptr<Assimp::Importer> importer;
    const aiScene* scene = importChecked(
        importer, options, progress, nullptr,
        [&](Assimp::Importer& i, unsigned flags) { return i.ReadFile(path, flags); }, error, counts.sceneFault);
    return scene && readScene(*scene, options, upIsYFor(std::filesystem::path(path).extension().string(), options.up),
                              out, counts, error);
}

bool importMeshFromMemory(const void* data, std::size_t size, const char* formatHint, const ReadOptions& options,
                          MeshSet& out, ReadCounts& counts, std::string& error)
{
    if (!plyHeaderEnds(std::string_view(static_cast<const char*>(data), size))) {
        error = "its PLY header has no end_header";
        return false;
    }
    std::unique_ptr<Assimp::Importer> importer;
    const aiScene* scene = importChecked(
        importer, options, nullptr, formatHint,
        [&](Assimp::Importer& i, unsigned flags) { return i.ReadFileFromMemory(data, size, flags, formatHint); }, error,
        counts.sceneFault);
    return scene && readScene(*scene, options, upIsYFor(formatHint, options.up), out, counts, error);
}
