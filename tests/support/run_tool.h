#pragma once
// Runs a tool as a user's shell does and keeps what it printed and its exit
// status, for the tests of the tools' command lines.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/sanitizers.h"

struct ToolRun {
    int status = -1;  // the exit status, or -1 when the tool did not exit by itself
    std::string out;
    std::string err;
};

// The words of a line of a table, as the columns read it.
inline std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// arguments are shell words, quoted by the caller where they need it.
inline ToolRun runTool(const std::string& tool, const std::string& arguments)
{
    const std::string stem = "tool-run-" + std::to_string(getpid());
    const std::string command = std::string("'") + tool + "' " + arguments + " >" + stem + ".out 2>" + stem + ".err";
    ToolRun run;
    const int raw = std::system(command.c_str());
    run.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = fileText(stem + ".out");
    run.err = fileText(stem + ".err");
    std::remove((stem + ".out").c_str());
    std::remove((stem + ".err").c_str());
    return run;
}

// A command line of a tool and what it must end with.
struct CommandCase {
    const char* name;
    std::string arguments;
    int status;
    std::string message;  // a part of what standard error shows, or of standard output when status is 0
};

// Runs the tool on each case's command line and checks its status and message.
template <typename Cases>
void expectCommandCases(const std::string& tool, const Cases& cases)
{
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool(tool, c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::string& shown = c.status == 0 ? run.out : run.err;
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    }
}

// Whether this build's tools can run under a small limit of address space:
// a sanitizer's shadow memory alone takes terabytes of it.
constexpr bool toolsRunInLittleMemory = !shadowsAddressSpace;

// Runs the tool under ever smaller limits of address space: from the least
// it completes in (status 0), found by halving, down in steps of 256 KB until
// it cannot even start (the shell's status 127), or until the C++ runtime
// could not set aside the memory it throws exceptions from, and ends the
// process at its first throw ("terminate called without an active
// exception"): a few kilobytes above where its libraries no longer load,
// before the tool's own code runs. Every run before that is kept, so that a
// test sees how each allocation that fails on the way is reported.
inline std::vector<ToolRun> runsUnderShrinkingMemory(const std::string& tool, const std::string& arguments)
{
    const auto runUnder = [&](std::size_t kilobytes) {
        return runTool("prlimit", "--as=" + std::to_string(kilobytes << 10) + " '" + tool + "' " + arguments);
    };
    constexpr std::size_t step = 256;
    std::size_t fails = 1024, completes = std::size_t(1) << 22;
    while (completes - fails > step) {
        const std::size_t middle = (fails + completes) / 2;
        (runUnder(middle).status == 0 ? completes : fails) = middle;
    }
    std::vector<ToolRun> runs;
    for (std::size_t kilobytes = completes; kilobytes > step; kilobytes -= step) {
        const ToolRun run = runUnder(kilobytes);
        if (run.status == 127 || run.err.find("terminate called without an active exception") != std::string::npos)
            break;
        runs.push_back(run);
    }
    return runs;
}
