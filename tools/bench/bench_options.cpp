/*
 * Turns the benchmark's arguments into an Options value, or into an exit status when the program
 * must stop there. The command-line parser first runs the texts through the validators here, which
 * only accept or refuse them. Rules that span several options come next, and then parseOptions
 * converts the accepted texts with the same parsers the validators used, which is why it
 * dereferences their results without another test. optionFields later puts the resolved values
 * into the JSON of a result.
 */
#include "tools/bench/bench_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "render/render_threads.h"
#include "tools/bench/data_paths.h"
#include "tools/bench/standard_set.h"
#include "tools/command_line.h"
#include "tools/mesh_family.h"
#include "version.h"

namespace {
using json = nlohmann::ordered_json;

std::optional<int> parseModeNumber(const std::string& text)
{
    const std::optional<std::uint64_t> mode = wholeNumber(text, 0, 6);
    return mode ? std::optional<int>(int(*mode)) : std::nullopt;
}

// A count option's check: a whole number from least to most.
CLI::Validator countCheck(std::uint64_t least, std::uint64_t most)
{
    // The bounds are captured by value because the validator is used after this function has
    // returned. An empty string means that the text is accepted.
    return textCheck([least, most](const std::string& text) {
        return wholeNumber(text, least, most) ? std::string()
                                              : "a whole number from " + std::to_string(least) + " to " +
                                                    std::to_string(most) + ", not " + cutValue(text);
    });
}

// A folder option: "-" names no folder.
CLI::Validator folderCheck(const char* what)
{
    return textCheck([what](const std::string& text) {
        return text == "-" ? std::string(what) + " go into a folder: standard output (-) cannot take them"
                           : std::string();
    });
}

// For text that countCheck has passed: the optional is dereferenced untested, which is undefined
// behaviour for a text that is no number in range. The upper limit keeps the conversion to int
// exact.
int countOf(const std::string& text)
{
    return int(*wholeNumber(text, 0, std::numeric_limits<int>::max()));
}

// Each item of a comma list through parse; the message names the first item it refuses.
template <class Parse>
std::string listFault(const std::string& text, Parse parse, const std::string& what)
{
    // splitList drops empty items, so "" and "," both end as an empty list here, while "1,,2"
    // yields two good items and is caught by looking at the text itself below.
    const std::vector<std::string> items = splitList(text);
    if (items.empty())
        return "the list is empty";
    if (text.front() == ',' || text.back() == ',' || text.find(",,") != std::string::npos)
        return "an empty item in the list: " + cutValue(text);
    for (const std::string& item : items) {
        if (!parse(item))
            return "not " + what + ": " + cutValue(item);
    }
    return "";
}

// The counts of a list of thread or copy counts, every CPU for 0, ascending, each once.
std::vector<int> resolvedCounts(const std::string& text)
{
    std::vector<int> counts;
    for (const std::string& t : splitList(text))
        counts.push_back(*parseThreadCount(t));
    // unique removes just neighbours that are equal, so the sort must come first. With 8 CPUs,
    // "8,0,1" becomes 8, 8, 1, then 1, 8, 8 and at last 1, 8.
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}
}

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    // start may equal the size, after a comma at the end or for an empty text; substr then gives
    // an empty item, find gives no comma, and the loop ends.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty())
            items.push_back(item);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return items;
}

// Returns no value when the run is to go on with o filled in, and otherwise the status to exit
// with. Options that are not given leave the defaults o came with, so the caller must not pass one
// already used.
std::optional<int> parseOptions(int argc, char** argv, Options& o)
{
    // Set before parsing, so that --cache can replace it. An empty folder is no fault until a run
    // needs one, which is checked further down.
    o.cacheDir = meshCacheFolder();
    CLI::App app("Draws meshes headless with the program's own frames and prints repeatable speed figures.",
                 "kestrix-bench");
    app.set_version_flag("--version", std::string("kestrix-bench ") + kestrixVersion, "Print the version and exit");
    // The parser keeps references to these texts and fills them during parseCommandLine; an empty
    // one later means that its option was not given.
    std::string modes, threads, seconds, frames, repeats, warmups, rate;
    auto* meshOption =
        app.add_option("MESH", o.meshes, "The .asc meshes to draw; without any, the standard set and its score")
            ->type_name("MESH.asc");
    auto* modesOption = app.add_option("--modes", modes, "Comma list of modes 0 to 6 (default 0,1,2,3,4,5,6)")
                            ->type_name("LIST")
                            ->check(textCheck([](const std::string& text) {
                                return listFault(text, parseModeNumber, "a mode from 0 to 6");
                            }));
    // Counts end up as int, so a larger one is refused during parsing and never reaches countOf.
    const std::uint64_t mostCount = std::numeric_limits<int>::max();
    auto* framesOption =
        app.add_option("--frames", frames, "N timed frames per mode")->check(countCheck(1, mostCount))->type_name("N");
    auto* secondsOption =
        app.add_option("--seconds", seconds, "As many frames as fit in S seconds per mode (default 1)")
            ->type_name("S")
            ->check(textCheck([](const std::string& text) {
                const std::optional<double> s = decimalNumber(text);
                return s && *s > 0 ? std::string() : "a time above 0 seconds, such as 2 or 0.5, not " + cutValue(text);
            }));
    // Both options set the same length: given together they are refused, so the code below never
    // has to choose between them.
    framesOption->excludes(secondsOption);
    auto* pathOption =
        app.add_option("--path", o.pathName,
                       "start (default): the start-up view every frame; orbit: the left arrow held; approach: `a` held")
            ->check(textCheck([](const std::string& text) {
                return text == "start" || text == "orbit" || text == "approach"
                           ? std::string()
                           : "a path is start, orbit or approach, not " + cutValue(text);
            }))
            ->type_name("PATH");
    auto* threadsOption = app.add_option("--threads", threads,
                                         "Comma list of drawing thread counts, 1 to " + std::to_string(maxThreadCount) +
                                             " or 0 for every CPU; every mode is drawn at each (default 1)")
                              ->type_name("LIST")
                              ->check(textCheck([](const std::string& text) {
                                  return listFault(text, parseThreadCount,
                                                   "a thread count (0 or 1 to " + std::to_string(maxThreadCount) + ")");
                              }));
    auto* rateOption =
        app.add_option("--rate", rate,
                       "Comma list of copy counts, 0 for every CPU: the rate of that many one-thread copies drawing at "
                       "once, beside one copy alone")
            ->type_name("LIST")
            ->check(textCheck([](const std::string& text) {
                return listFault(text, parseThreadCount,
                                 "a count of copies (0 or 1 to " + std::to_string(maxThreadCount) + ")");
            }));
    auto* pngOption =
        app.add_option("--png", o.pngDir,
                       "Each mode's last frame as DIR/MESH-modeN.png in its palette; DIR is made if missing, in a "
                       "folder that exists")
            ->type_name("DIR")
            ->check(folderCheck("pictures"));
    auto* jsonOption =
        app.add_option("--json", o.jsonFile, "Every figure, and where it comes from, as JSON; - for standard output")
            ->type_name("FILE");
    auto* csvOption = app.add_option("--csv", o.csvFile,
                                     "The figures as CSV: one row per mesh, mode and thread count; - for standard "
                                     "output")
                          ->type_name("FILE");
    app.add_option(
           "--report", o.reportDir,
           "A page to open offline: DIR/index.html with the frames and plots, or with --compare every result beside "
           "the first; DIR is made if missing, in a folder that exists")
        ->type_name("DIR")
        ->check(folderCheck("the page and its plots"));
    app.add_flag("--quiet", o.quiet, "Without the loader's lines");
    auto* repeatOption = app.add_option("--repeat", repeats,
                                        "N rounds over the modes (default 5); each row is the round of median speed")
                             ->check(countCheck(1, mostCount))
                             ->type_name("N");
    auto* warmupOption = app.add_option("--warmup", warmups, "N untimed rounds over the modes first (default 0)")
                             ->check(countCheck(0, mostCount))
                             ->type_name("N");
    app.add_option("--label", o.label, "A name for the run, kept in the result")->type_name("TEXT");
    auto* splitOption = app.add_flag(
        "--no-split", [&](std::int64_t) { o.split = false; }, "Only the timed frames: no shares, no visible count");
    app.add_flag(
        "--no-empty", [&](std::int64_t) { o.empty = false; }, "Without the empty frame against memset (half a second)");
    auto* scalingOption = app.add_flag("--scaling", o.scaling,
                                       "Meshes of 1k, 10k, 100k and 1M triangles of the mesh family: time per "
                                       "frame against triangles");
    auto* cacheOption =
        app.add_option(
               "--cache", o.cacheDir,
               "Where --scaling keeps its meshes (default: the build tree; installed: $XDG_CACHE_HOME/kestrix or "
               "~/.cache/kestrix)")
            ->type_name("DIR");
    auto* sizesOption = app.add_option("--sizes", o.sizes, "The --scaling sizes (default 1k,10k,100k,1m)")
                            ->type_name("LIST")
                            ->check(textCheck([](const std::string& text) {
                                return listFault(text, familySizeTriangles, "a size such as 10k or 1m");
                            }));
    // A negative count asks for at least that many values, so -2 takes two files or more.
    auto* compareOption = app.add_option("--compare", o.compare,
                                         "Two or more results of --json, the first as the base: each score and "
                                         "why it may not compare; rows paired as one thread, every CPU or a count; "
                                         "each ratio (Hodges-Lehmann, 95 %) with a verdict beyond the drift between "
                                         "runs; one overall line per result; and what differs")
                              ->expected(-2)
                              ->type_name("A.json B.json ...");
    app.add_option("--markdown", o.markdownFile,
                   "The tables in Markdown, of the run or of --compare; - for standard output")
        ->type_name("FILE");
    // Takes exactly two values, so makeMesh is either empty or holds the size at index 0 and the
    // file at index 1.
    auto* makeMeshOption = app.add_option("--make-mesh", o.makeMesh,
                                          "Only write the mesh family's mesh of SIZE triangles (such as 1k or 1m, "
                                          "even, at least 24) to FILE, as --scaling makes it")
                               ->expected(2)
                               ->type_name("SIZE FILE");
    // Comparing results and writing a mesh draw nothing, so these options of a run are refused
    // beside them. --report and --markdown are not in the list, since --compare uses them too.
    for (CLI::Option* run : {meshOption, modesOption, framesOption, secondsOption, threadsOption, pngOption, jsonOption,
                             csvOption, repeatOption, warmupOption, scalingOption, rateOption}) {
        compareOption->excludes(run);
        makeMeshOption->excludes(run);
    }
    makeMeshOption->excludes(compareOption);
    addExamples(app, {{"kestrix-bench", "The standard set and its score, to quote with the version"},
                      {"kestrix-bench mesh.asc --modes 5,6 --threads 1,0",
                       "Modes 5 and 6 of mesh.asc on one thread and on every CPU"},
                      {"kestrix-bench mesh.asc --json before.json",
                       "Every figure of the run and where it comes from, kept for --compare"},
                      {"kestrix-bench --compare before.json after.json --report page",
                       "Each rate of after.json against before.json, and a page of them in page/index.html"}});
    // A status here ends the program at once, for a refused command line or for a request such as
    // --help, and the texts stay unconverted.
    if (const std::optional<int> status = parseCommandLine(app, argc, argv))
        return status;
    for (int i = 0; i < argc; ++i)
        o.commandLine.push_back(argv[i]);
    // The default is already in cacheDir, so its text cannot tell whether the user chose it.
    o.cacheChosen = cacheOption->count() > 0;
    // The comparisons count as 0 or 1, so two outputs sent to - add up to 2. On one stream they
    // would run into each other.
    if ((o.jsonFile == "-") + (o.csvFile == "-") + (o.markdownFile == "-") > 1) {
        std::fprintf(stderr, "kestrix-bench: only one of --json, --csv and --markdown can be - (standard output)\n");
        return commandLineStatus;
    }
    if (!o.makeMesh.empty()) {
        // Checked here and not by a validator, which would be applied to the file name as well as
        // to the size.
        if (!familySizeTriangles(o.makeMesh[0])) {
            std::fprintf(stderr, "kestrix-bench: --make-mesh: a size such as 10k or 1m, not %s\n",
                         o.makeMesh[0].c_str());
            return commandLineStatus;
        }
        return std::nullopt;
    }
    // What is left when no mesh, no results to compare and no scaling were asked for. The two
    // checks below depend on it.
    o.standardSet = o.compare.empty() && o.meshes.empty() && !o.scaling;
    if (o.standardSet) {
        // The set's scores compare because nothing of its work can be chosen.
        for (const CLI::Option* shaping : {modesOption, framesOption, secondsOption, pathOption, threadsOption,
                                           repeatOption, warmupOption, splitOption, sizesOption, rateOption}) {
            // count tells whether the option was given at all, so even its default value, such as
            // --warmup 0, is refused.
            if (shaping->count() > 0) {
                std::fprintf(stderr,
                             "kestrix-bench: %s: the standard set, run without a mesh, has its own modes, length, "
                             "threads and rounds, so that its scores compare; give a mesh to choose them\n",
                             shaping->get_name().c_str());
                return commandLineStatus;
            }
        }
    }
    // Runs on given meshes and --compare need no kept meshes, so an empty folder does not stop
    // them.
    if ((o.scaling || o.standardSet) && o.cacheDir.empty()) {
        std::fprintf(stderr, "kestrix-bench: no home folder to keep the meshes in: give --cache DIR\n");
        return commandLineStatus;
    }
    // The defaults are dropped first, or the chosen modes would be added to them. Order and
    // repeats are kept, unlike in the thread counts: "5,0,5" stays 5, 0, 5.
    if (!modes.empty()) {
        o.modes.clear();
        for (const std::string& m : splitList(modes))
            o.modes.push_back(*parseModeNumber(m));
    }
    if (!frames.empty())
        o.length.frames = countOf(frames);
    if (!repeats.empty())
        o.repeats = countOf(repeats);
    if (!warmups.empty())
        o.warmups = countOf(warmups);
    // A frame count of 0 marks the length as a time: "--seconds 0.5" stores 0.5 seconds and 0
    // frames, and optionFields then gives the seconds and a null for the frames.
    if (!seconds.empty()) {
        o.length.seconds = *decimalNumber(seconds);
        o.length.frames = 0;
    }
    o.path = o.pathName == "orbit"      ? ViewerPath::orbit
             : o.pathName == "approach" ? ViewerPath::approach
                                        : ViewerPath::start;
    if (!threads.empty()) {
        o.threadCounts = resolvedCounts(threads);
        // Decided on the resolved counts, not on the text: "1,1" becomes the single count 1 and
        // gives false, while "1,2" gives true.
        o.threadColumns = o.threadCounts != std::vector<int>{1};
    }
    if (!rate.empty())
        o.rateCopies = resolvedCounts(rate);
    return std::nullopt;
}

// Describes the resolved settings, not the typed text: a thread count given as 0 appears as the
// number of CPUs. Ordered JSON keeps the fields in the order written here.
nlohmann::ordered_json optionFields(const Options& o)
{
    nlohmann::ordered_json options = {{"frames", o.length.frames > 0 ? json(o.length.frames) : json()},
                                      {"seconds", o.length.frames > 0 ? json() : json(o.length.seconds)},
                                      {"path", o.pathName},
                                      {"threads", o.threadCounts},
                                      {"modes", o.modes},
                                      {"rounds", o.repeats},
                                      {"warmupRounds", o.warmups},
                                      {"split", o.split},
                                      {"scaling", o.scaling},
                                      {"standardSet", o.standardSet ? json(standardSetRevision) : json()}};
    // The rate and the sizes are left out when they were not used, so a reader of the result must
    // accept that they are absent.
    if (!o.rateCopies.empty())
        options["rate"] = o.rateCopies;
    if (o.scaling)
        options["sizes"] = o.sizes;
    return options;
}
