#include "tools/convert/convert.h"

#include <chrono>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "tools/convert/asc_writer.h"
#include "tools/convert/colour_reduction.h"

const char* const convertUsage =
    "usage: kestrix-convert [options] IN OUT.asc\n"
    "Reads IN in any format the import library knows (OBJ, PLY, STL, 3DS, glTF,\n"
    "Collada, OFF and more) and writes its triangles as a mesh file for kestrix.\n"
    "  --colour-per-mesh  one colour per placed mesh instead of the materials'\n"
    "  --drop-degenerate  leave out faces of zero area (kept by default)\n"
    "  --keep-creases     keep vertices apart where the input's normals differ,\n"
    "                     so hard edges stay hard in the lit modes\n"
    "  --keep-position    keep coordinates as they are instead of centring the\n"
    "                     mesh on the origin, where the viewer looks\n"
    "  --up y|z           the input's up axis, turned onto kestrix's +z\n"
    "                     (default: z for 3DS files, y for all others)\n"
    "  --version          print the version and exit\n";

namespace {
// Inputs at least this large report their progress.
constexpr std::uintmax_t largeFileBytes = 16u << 20;
constexpr std::size_t largeFaceCount = 200000;

std::string counted(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}

bool parseConvertArguments(int argc, const char* const argv[], ConvertOptions& options, std::string& error)
{
    std::vector<std::string> files;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--colour-per-mesh") {
            options.read.colourPerMesh = true;
        } else if (arg == "--drop-degenerate") {
            options.dropDegenerate = true;
        } else if (arg == "--keep-creases") {
            options.read.keepCreases = true;
        } else if (arg == "--keep-position") {
            options.keepPosition = true;
        } else if (arg == "--up") {
            const std::string axis = i + 1 < argc ? argv[++i] : "";
            if (axis != "y" && axis != "z") {
                error = "--up takes y or z";
                return false;
            }
            options.read.up = axis == "y" ? UpAxis::y : UpAxis::z;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            files.push_back(arg);
        }
    }
    if (options.help || options.version)
        return true;
    if (files.size() != 2) {
        error = "takes one input file and one output file";
        return false;
    }
    options.input = files[0];
    options.output = files[1];
    return true;
}

int runConvert(const ConvertOptions& options, std::ostream& log)
{
    const char* const name = "kestrix-convert: ";
    std::error_code ignored;
    const std::uintmax_t bytes = std::filesystem::file_size(options.input, ignored);
    const bool largeFile = bytes != std::uintmax_t(-1) && bytes >= largeFileBytes;

    auto start = std::chrono::steady_clock::now();
    MeshSet set;
    ReadCounts dropped;
    std::string error;
    if (!importMesh(options.input, options.read, set, dropped, error, largeFile ? &log : nullptr)) {
        log << name << "cannot read " << options.input << ": " << error << "\n";
        return 1;
    }
    if (largeFile || set.faceCount() >= largeFaceCount)
        log << name << "read " << counted(set.faceCount(), "triangle", "triangles") << " of "
            << counted(set.parts.size(), "placed mesh", "placed meshes") << " in " << secondsSince(start) << " s\n";
    if (dropped.notTriangles)
        log << name << "skipped " << dropped.notTriangles << " points and lines\n";
    if (dropped.badIndex)
        log << name << "dropped " << dropped.badIndex << " faces whose corners name no vertex\n";
    if (dropped.nonFinite)
        log << name << "dropped " << dropped.nonFinite << " faces with coordinates that are not finite\n";

    if (!options.keepPosition)
        set.centre();
    if (options.dropDegenerate) {
        if (const std::size_t n = set.dropDegenerateFaces())
            log << name << "dropped " << n << " faces of zero area\n";
        set.dropEmptyParts();
    }
    if (set.faceCount() == 0) {
        log << name << options.input << " holds no triangles to write\n";
        return 1;
    }

    if (!set.hasExtent()) {
        log << name << "every vertex of " << options.input << " lies at one point: kestrix cannot scale it\n";
        return 1;
    }

    const std::size_t distinct = set.colours.size();
    if (!reduceColours(set, maxFileColours, error)) {
        log << name << error << "\n";
        return 1;
    }
    if (set.colours.size() != distinct)
        log << name << "reduced " << distinct << " distinct face colours to " << set.colours.size()
            << ", as the loader takes at most " << maxFileColours << "\n";

    start = std::chrono::steady_clock::now();
    WriteCounts written;
    const bool largeMesh = set.faceCount() >= largeFaceCount;
    if (!writeAscFile(set, options.output, written, error, largeMesh ? &log : nullptr)) {
        log << name << error << "\n";
        return 1;
    }
    log << name << "wrote " << options.output << ": " << counted(written.subObjects, "sub-object", "sub-objects") << ", "
        << counted(written.vertices, "vertex", "vertices") << ", " << counted(written.faces, "face", "faces") << ", "
        << counted(set.colours.size(), "colour", "colours");
    if (largeMesh)
        log << " in " << secondsSince(start) << " s";
    log << "\n";
    return 0;
}
