#pragma once
// kestrix-bench's command line: what a run draws, how long, on how many
// threads, and where its figures go, as the options give them.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "tools/bench/bench_run.h"
#include "tools/bench/viewer_path.h"

struct Options {
    std::vector<std::string> meshes;
    std::vector<int> modes{0, 1, 2, 3, 4, 5, 6};
    RunLength length;
    ViewerPath path = ViewerPath::start;
    std::string pathName = "start";
    std::vector<int> threadCounts{1};  // resolved, ascending, each once
    bool threadColumns = false;        // whether the table shows the thread count and the speed-up
    std::vector<int> rateCopies;       // the rate's counts of copies at once (tools/bench/rate_rows.h), resolved
    std::string pngDir;
    std::string jsonFile;
    std::string csvFile;
    std::string markdownFile;
    std::string reportDir;
    bool quiet = false;
    bool split = true;
    int repeats = 5;  // the rounds kept
    int warmups = 0;  // untimed rounds before them
    std::string label;
    bool empty = true;
    bool scaling = false;
    std::string cacheDir;
    bool cacheChosen = false;  // --cache given, rather than the tool's own folder
    std::string sizes = "1k,10k,100k,1m";
    std::vector<std::string> compare;
    bool standardSet = false;  // no mesh given: the standard set (tools/bench/standard_set.h) and its score
    std::string trialFolder;   // a trial of the set on small meshes (tools/bench/standard_run.h)
    nlohmann::ordered_json commandLine = nlohmann::ordered_json::array();
    // --make-mesh SIZE FILE: only that mesh of the family written.
    std::vector<std::string> makeMesh;
};

// The options as the tool takes them; nothing when it is to go on, else the exit status.
std::optional<int> parseOptions(int argc, char** argv, Options& o);

// The items of a comma list, such as the --sizes of the scaling run.
std::vector<std::string> splitList(const std::string& text);

// The options that shape the figures, as the result records them.
nlohmann::ordered_json optionFields(const Options& o);
