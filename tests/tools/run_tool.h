#pragma once
// Runs a tool as a user's shell does and keeps what it printed and its exit
// status, for the tests of the tools' command lines.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct ToolRun {
    int status = -1;  // the exit status, or -1 when the tool did not exit by itself
    std::string out;
    std::string err;
};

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
