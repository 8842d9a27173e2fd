/*
 * Ties command line options to the fields of a ConvertOptions, then carries one conversion from
 * input file to mesh file. The option callbacks keep references into the caller's options, which
 * must therefore outlive the parse. runConvert has a child process import the input and hands the
 * resulting MeshSet to writeConverted, which changes it in place before writing it. A step that
 * fails logs its reason and ends the run with status 1, so later steps can rely on what earlier
 * ones checked.
 */
#include "tools/convert/convert.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "tools/command_line.h"
#include "version.h"

#include "tools/convert/asc_writer.h"
#include "tools/convert/colour_reduction.h"
#include "tools/output_file.h"
#include "scene/outside_text.h"

namespace {
const char* const name = "kestrix-convert: ";

// Inputs at least this large report their progress.
constexpr std::uintmax_t largeFileBytes = 16u << 20;
// Tested apart from the file size, since a small file can place one mesh many times and so hold
// many triangles.
constexpr std::size_t largeFaceCount = 200000;

// Only 1 takes the singular: 0 gives "0 faces", 1 gives "1 face".
std::string counted(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The steady clock keeps the result from going negative when the system time is set back during a
// run.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}

void addConvertOptions(CLI::App& app, ConvertOptions& options)
{
    app.description(
        "Reads IN in any format the import library knows (OBJ, PLY, STL, 3DS, glTF,\n"
        "Collada, OFF and more) and writes its triangles as a mesh file for kestrix.");
    app.set_version_flag("--version", std::string("kestrix-convert ") + kestrixVersion, "Print the version and exit");
    // This also sets aside vertex colours, which otherwise come before the material's colour.
    app.add_flag("--colour-per-mesh", options.read.colourPerMesh,
                 "One colour per placed mesh instead of the materials'");
    app.add_flag("--drop-degenerate", options.dropDegenerate, "Leave out faces of zero area (kept by default)");
    // Without this, vertices of one part at exactly the same position become one, whatever their
    // normals.
    app.add_flag("--keep-creases", options.read.keepCreases,
                 "Keep vertices apart where the input's normals differ, so hard edges stay hard in the lit modes");
    app.add_flag("--keep-position", options.keepPosition,
                 "Keep coordinates as they are instead of centring the mesh on the origin, where the viewer looks");
    // The callback turns whatever is not "y" into z, which relies on the check below having passed
    // only those two. Without --up it does not run, and upIsYFor goes by the file's extension.
    app.add_option_function<std::string>(
           "--up", [&options](const std::string& up) { options.read.up = up == "y" ? UpAxis::y : UpAxis::z; },
           "The input's up axis, turned onto kestrix's +z (default: z for 3DS files, y for all others)")
        ->check(textCheck([](const std::string& up) {
            return up == "y" || up == "z" ? std::string() : "the up axis is y or z, not " + cutValue(up);
        }))
        ->option_text("y|z");
    // Makes the callback that stores a size. It dereferences sizeNumber's result untested because
    // CLI11 runs an option's checks first, so size and sizeCheck must be given the same least
    // value and share the upper bound of 2^50 bytes.
    const auto size = [](std::uint64_t& bytes, std::uint64_t least) {
        return [&bytes, least](const std::string& text) { bytes = *sizeNumber(text, least, std::uint64_t(1) << 50); };
    };
    const auto sizeCheck = [](std::uint64_t least) {
        return textCheck([least](const std::string& text) {
            return sizeNumber(text, least, std::uint64_t(1) << 50)
                       ? std::string()
                       : "a size from " + sizeText(least) + " to " + sizeText(std::uint64_t(1) << 50) +
                             ", such as 512M or 4G, not " + cutValue(text);
        });
    };
    // 16 MiB for the import's address space and 1 KiB for the mesh file.
    const std::uint64_t leastMemory = std::uint64_t(16) << 20, leastSize = std::uint64_t(1) << 10;
    app.add_option_function<std::string>("--memory-limit", size(options.limits.memoryBytes, leastMemory),
                                         "Address space the import may use, such as 512M or 4G (default 2G)")
        ->check(sizeCheck(leastMemory))
        ->option_text("SIZE");
    app.add_option_function<std::string>(
           "--size-limit", size(options.read.sizeLimit, leastSize),
           "The largest mesh file to write, such as 200M or 4G (default 1G); a scene that places more is refused")
        ->check(sizeCheck(leastSize))
        ->option_text("SIZE");
    app.add_option_function<std::string>(
           "--time-limit", [&options](const std::string& text) { options.limits.seconds = *decimalNumber(text); },
           "Seconds the import may take, such as 30 or 2.5 (default 10)")
        ->check(textCheck([](const std::string& text) {
            // The upper bound also keeps the deadline in range: 1000000 s is 10^15 ns, far below
            // the 9.2 * 10^18 that a signed 64-bit count holds.
            const std::optional<double> seconds = decimalNumber(text);
            return seconds && *seconds >= 0.1 && *seconds <= 1e6
                       ? std::string()
                       : "a time from 0.1 to 1000000 seconds, not " + cutValue(text);
        }))
        ->option_text("SECONDS");
    // CLI11 fills positional arguments in the order they are added, so IN must stay ahead of
    // OUT.asc.
    app.add_option("IN", options.input, "The mesh to read")->required()->type_name("");
    app.add_option("OUT.asc", options.output, "The mesh file to write; - for standard output")
        ->required()
        ->type_name("");
    addExamples(app, {{"kestrix-convert model.obj model.asc", "model.obj, with its materials' colours, as model.asc"},
                      {"kestrix-convert --up z --keep-creases part.stl part.asc",
                       "An STL part whose up axis is z, its hard edges kept hard in the lit modes"},
                      {"kestrix-convert scene.gltf - | gzip > scene.asc.gz", "The mesh file down a pipe"}});
}

int runConvert(const ConvertOptions& options, std::ostream& log)
{
    std::string error;
    // Tested before the import, so that a refused output does not first cost the whole import
    // time.
    if (!canWriteOutput(options.output, {options.input}, error)) {
        log << name << error << "\n";
        return 1;
    }
    // With an error_code, file_size returns uintmax_t(-1) instead of throwing. The test below
    // keeps that value from passing as a huge file, and the import then reports why the input
    // cannot be read.
    std::error_code ignored;
    const std::uintmax_t bytes = std::filesystem::file_size(options.input, ignored);
    const bool largeFile = bytes != std::uintmax_t(-1) && bytes >= largeFileBytes;

    const auto start = std::chrono::steady_clock::now();
    MeshSet set;
    ReadCounts dropped;
    if (!importIsolated(options.input, options.read, options.limits, set, dropped, error, largeFile ? &log : nullptr)) {
        log << name << error << "\n";
        return 1;
    }
    if (largeFile || set.faceCount() >= largeFaceCount)
        log << name << "read " << counted(set.faceCount(), "triangle", "triangles") << " of "
            << counted(set.parts.size(), "placed mesh", "placed meshes") << " in " << secondsSince(start) << " s\n";
    return writeConverted(set, dropped, options, log);
}

int writeConverted(MeshSet& set, const ReadCounts& dropped, const ConvertOptions& options, std::ostream& log)
{
    std::string error;
    // Set only when the library's validation refused the scene but a second read without it gave
    // sound meshes, so this is a notice and the conversion goes on.
    if (!dropped.sceneFault.empty())
        log << name << "the import library finds a fault in " << shownText(options.input) << " ("
            << shownText(dropped.sceneFault) << "), in nothing the meshes use\n";
    // Counted per placement: a mesh with 5 lines that two nodes place adds 10.
    if (dropped.notTriangles)
        log << name << "skipped " << dropped.notTriangles << " points and lines\n";
    if (dropped.nonFinite)
        log << name << "dropped " << dropped.nonFinite << " faces with coordinates that are not finite\n";

    // Centring comes before any faces are dropped, so --drop-degenerate does not shift where the
    // mesh ends up.
    if (!options.keepPosition)
        set.centre();
    if (options.dropDegenerate) {
        if (const std::size_t n = set.dropDegenerateFaces())
            log << name << "dropped " << n << " faces of zero area\n";
        set.dropEmptyParts();
    }
    // Tested ahead of the extent, so that an empty set is not reported as vertices lying at one
    // point.
    if (set.faceCount() == 0) {
        log << name << shownText(options.input) << " holds no triangles to write\n";
        return 1;
    }

    if (!set.hasExtent()) {
        log << name << "every vertex of " << shownText(options.input)
            << " lies at one point: kestrix cannot scale it\n";
        return 1;
    }
    // Fails at both ends of the float range, whose maximum is about 3.4e38: an extent of 5e38 is
    // not finite as a float, and one of 1e-37 needs a scale of 2.5e39.
    if (!set.loaderCanScale()) {
        log << name << shownText(options.input) << " spans " << set.largestExtent()
            << " units, beyond what kestrix can scale to 250 in 32-bit floats\n";
        return 1;
    }
    // readScene refuses such a scene during import; this covers a set that reaches writeConverted
    // another way.
    if (set.faceCount() > maxLoaderCount) {
        log << name << shownText(options.input) << " holds " << set.faceCount() << " triangles; kestrix counts at most "
            << maxLoaderCount << "\n";
        return 1;
    }

    // Taken before reduceColours changes the set, so that the message can give both counts.
    const std::size_t distinct = set.colours.size();
    if (!reduceColours(set, maxFileColours, error)) {
        log << name << error << "\n";
        return 1;
    }
    if (set.colours.size() != distinct)
        log << name << "reduced " << distinct << " distinct face colours to " << set.colours.size()
            << ", as the loader takes at most " << maxFileColours << "\n";

    // Restarted here, so the time logged at the end covers the writing alone.
    const auto start = std::chrono::steady_clock::now();
    WriteCounts written;
    const bool largeMesh = set.faceCount() >= largeFaceCount;
    // readScene held the scene to the size limit by the least bytes a face and a part can take, so
    // the limit is handed on to the writer too.
    if (!writeAscFile(set, options.output, options.input, options.read.sizeLimit, written, error,
                      largeMesh ? &log : nullptr)) {
        log << name << error << "\n";
        return 1;
    }
    log << name << "wrote " << (options.output == "-" ? std::string("standard output") : shownText(options.output))
        << ": " << counted(written.subObjects, "sub-object", "sub-objects") << ", "
        << counted(written.vertices, "vertex", "vertices") << ", " << counted(written.faces, "face", "faces") << ", "
        << counted(set.colours.size(), "colour", "colours");
    if (largeMesh)
        log << " in " << secondsSince(start) << " s";
    log << "\n";
    return 0;
}
