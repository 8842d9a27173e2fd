/*
 * Looks for a Python that can import matplotlib and has it run the report script on the input. The
 * script is checked first, since no interpreter helps without it.
 */
#include "tools/bench/report.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tools/bench/data_paths.h"
#include "tools/bench/run_program.h"

namespace fs = std::filesystem;

bool writeReport(const std::string& input, const std::string& dir, std::string& error)
{
    const std::string script = dataFile("tools/bench/bench_report.py");
    std::error_code ignored;
    if (!fs::is_regular_file(script, ignored)) {
        error = "the report script " + script + " is missing";
        return false;
    }
    std::vector<std::string> pythons;
    // A variable set to nothing counts as unset.
    if (const char* chosen = std::getenv("KESTRIX_PYTHON"); chosen && *chosen)
        pythons.push_back(chosen);
    pythons.push_back("python3");
    pythons.push_back("/usr/bin/python3");
    for (const std::string& python : pythons) {
        if (runProgram({python, "-c", "import matplotlib"}, true, true) != 0)
            continue;
        // Puts out buffered text before the script can print its own.
        std::fflush(stdout);
        if (runProgram({python, script, "--out", dir, input}) != 0) {
            error = "the report script failed";
            // A failing script ends the search; another interpreter is tried just when the import
            // fails.
            return false;
        }
        return true;
    }
    error = "the report needs Python 3 with matplotlib (Debian's python3-matplotlib)";
    return false;
}
