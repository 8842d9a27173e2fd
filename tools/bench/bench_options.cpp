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
#include "version.h"

namespace {
using json = nlohmann::ordered_json;

std::optional<int> parseModeNumber(const std::string& text)
{
    char* end = nullptr;
    const long mode = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end || mode < 0 || mode > 6)
        return std::nullopt;
    return int(mode);
}

// A size of the scaling family such as 10k or 1m, at least 2 triangles.
std::optional<int> parseSize(const std::string& s)
{
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str())
        return std::nullopt;
    if (*end == 'k' || *end == 'K')
        v *= 1000, ++end;
    else if (*end == 'm' || *end == 'M')
        v *= 1000000, ++end;
    if (*end || !(v >= 2) || v > 1e9)
        return std::nullopt;
    return int(v);
}

// Each item of a comma list through parse; the message names the first item it refuses.
template <class Parse>
std::string listFault(const std::string& text, Parse parse, const std::string& what)
{
    const std::vector<std::string> items = splitList(text);
    if (items.empty())
        return "the list is empty";
    if (text.front() == ',' || text.back() == ',' || text.find(",,") != std::string::npos)
        return "an empty item in the list: " + text;
    for (const std::string& item : items) {
        if (!parse(item))
            return "not " + what + ": " + item;
    }
    return "";
}

// The counts of a list of thread or copy counts, every CPU for 0, ascending, each once.
std::vector<int> resolvedCounts(const std::string& text)
{
    std::vector<int> counts;
    for (const std::string& t : splitList(text))
        counts.push_back(*parseThreadCount(t));
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}
}

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t start = 0;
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

std::optional<int> parseOptions(int argc, char** argv, Options& o)
{
    o.cacheDir = meshCacheFolder();
    CLI::App app("Draws meshes headless with the program's own frames and prints repeatable speed figures.",
                 "kestrix-bench");
    app.set_version_flag("--version", std::string("kestrix-bench ") + kestrixVersion, "Print the version and exit");
    std::string modes, threads, seconds, rate;
    auto* meshOption =
        app.add_option("MESH", o.meshes, "The .asc meshes to draw; without any, the standard set and its score")
            ->type_name("MESH.asc");
    auto* modesOption = app.add_option("--modes", modes, "Comma list of modes 0 to 6 (default 0,1,2,3,4,5,6)")
                            ->type_name("LIST")
                            ->check(textCheck([](const std::string& text) {
                                return listFault(text, parseModeNumber, "a mode from 0 to 6");
                            }));
    auto* framesOption = app.add_option("--frames", o.length.frames, "N timed frames per mode")
                             ->check(CLI::Range(1, std::numeric_limits<int>::max()))
                             ->type_name("N");
    auto* secondsOption =
        app.add_option("--seconds", seconds, "As many frames as fit in S seconds per mode (default 1)")
            ->type_name("S")
            ->check(textCheck([](const std::string& text) {
                char* end = nullptr;
                const double s = std::strtod(text.c_str(), &end);
                return end != text.c_str() && !*end && s > 0 && std::isfinite(s)
                           ? std::string()
                           : "a time above 0 seconds, not " + text;
            }));
    framesOption->excludes(secondsOption);
    auto* pathOption =
        app.add_option("--path", o.pathName,
                       "start (default): the start-up view every frame; orbit: the left arrow held; approach: `a` held")
            ->check(CLI::IsMember({"start", "orbit", "approach"}))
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
    auto* pngOption = app.add_option("--png", o.pngDir, "Each mode's last frame as DIR/MESH-modeN.png in its palette")
                          ->type_name("DIR");
    auto* jsonOption =
        app.add_option("--json", o.jsonFile, "Every figure, and where it comes from, as JSON; - for standard output")
            ->type_name("FILE");
    auto* csvOption = app.add_option("--csv", o.csvFile,
                                     "The figures as CSV: one row per mesh, mode and thread count; - for standard "
                                     "output")
                          ->type_name("FILE");
    app.add_option(
           "--report", o.reportDir,
           "A page to open offline: DIR/index.html with the frames and plots; with --compare, the two side by side")
        ->type_name("DIR");
    app.add_flag("--quiet", o.quiet, "Without the loader's lines");
    auto* repeatOption = app.add_option("--repeat", o.repeats,
                                        "R rounds over the modes (default 5); each row is the round of median speed")
                             ->check(CLI::Range(1, std::numeric_limits<int>::max()))
                             ->type_name("N");
    auto* warmupOption = app.add_option("--warmup", o.warmups, "W untimed rounds over the modes first (default 0)")
                             ->check(CLI::Range(0, std::numeric_limits<int>::max()))
                             ->type_name("W");
    app.add_option("--label", o.label, "A name for the run, kept in the result")->type_name("TEXT");
    auto* splitOption = app.add_flag(
        "--no-split", [&](std::int64_t) { o.split = false; }, "Only the timed frames: no shares, no visible count");
    app.add_flag(
        "--no-empty", [&](std::int64_t) { o.empty = false; }, "Without the empty frame against memset (half a second)");
    auto* scalingOption = app.add_flag("--scaling", o.scaling,
                                       "Meshes of 1k, 10k, 100k and 1M triangles from the mesh generator "
                                       "make_mesh_family.py: time per frame against triangles");
    app.add_option("--cache", o.cacheDir,
                   "Where --scaling keeps its meshes (default: the build tree; installed: $XDG_CACHE_HOME/kestrix or "
                   "~/.cache/kestrix)")
        ->type_name("DIR");
    auto* sizesOption = app.add_option("--sizes", o.sizes, "The --scaling sizes (default 1k,10k,100k,1m)")
                            ->type_name("LIST")
                            ->check(textCheck([](const std::string& text) {
                                return listFault(text, parseSize, "a size such as 10k or 1m");
                            }));
    auto* compareOption = app.add_option("--compare", o.compare,
                                         "Two or more results of --json, the first as the base: per mesh and mode "
                                         "every rate, its ratio to the base with a 95 % interval, and what differs")
                              ->expected(-2)
                              ->type_name("A.json B.json ...");
    app.add_option("--markdown", o.markdownFile,
                   "The tables in Markdown, of the run or of --compare; - for standard output")
        ->type_name("FILE");
    for (CLI::Option* run : {meshOption, modesOption, framesOption, secondsOption, threadsOption, pngOption, jsonOption,
                             csvOption, repeatOption, warmupOption, scalingOption, rateOption})
        compareOption->excludes(run);
    if (const std::optional<int> status = parseCommandLine(app, argc, argv))
        return status;
    for (int i = 0; i < argc; ++i)
        o.commandLine.push_back(argv[i]);
    if ((o.jsonFile == "-") + (o.csvFile == "-") + (o.markdownFile == "-") > 1) {
        std::fprintf(stderr, "kestrix-bench: only one of --json, --csv and --markdown can be - (standard output)\n");
        return commandLineStatus;
    }
    o.standardSet = o.compare.empty() && o.meshes.empty() && !o.scaling;
    if (o.standardSet) {
        // The set's scores compare because nothing of its work can be chosen.
        for (const CLI::Option* shaping : {modesOption, framesOption, secondsOption, pathOption, threadsOption,
                                           repeatOption, warmupOption, splitOption, sizesOption, rateOption}) {
            if (shaping->count() > 0) {
                std::fprintf(stderr,
                             "kestrix-bench: %s: the standard set, run without a mesh, has its own modes, length, "
                             "threads and rounds, so that its scores compare; give a mesh to choose them\n",
                             shaping->get_name().c_str());
                return commandLineStatus;
            }
        }
    }
    if ((o.scaling || o.standardSet) && o.cacheDir.empty()) {
        std::fprintf(stderr, "kestrix-bench: no home folder to keep the meshes in: give --cache DIR\n");
        return commandLineStatus;
    }
    if (!modes.empty()) {
        o.modes.clear();
        for (const std::string& m : splitList(modes))
            o.modes.push_back(*parseModeNumber(m));
    }
    if (!seconds.empty()) {
        o.length.seconds = std::strtod(seconds.c_str(), nullptr);
        o.length.frames = 0;
    }
    o.path = o.pathName == "orbit"      ? ViewerPath::orbit
             : o.pathName == "approach" ? ViewerPath::approach
                                        : ViewerPath::start;
    if (!threads.empty()) {
        o.threadCounts = resolvedCounts(threads);
        o.threadColumns = o.threadCounts != std::vector<int>{1};
    }
    if (!rate.empty())
        o.rateCopies = resolvedCounts(rate);
    return std::nullopt;
}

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
    if (!o.rateCopies.empty())
        options["rate"] = o.rateCopies;
    if (o.scaling)
        options["sizes"] = o.sizes;
    return options;
}
