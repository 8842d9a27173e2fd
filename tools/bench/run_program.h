#pragma once
// Runs another program with its arguments as they are, without a shell, so no
// path or word given by the user can change what runs.
#include <string>
#include <vector>

// The program's exit status; -1 when it could not be started or did not exit
// by itself. The first argument is the program, looked up on PATH when it has
// no slash. Standard output goes to standard error when asked, so that the
// tables on standard output stay the tool's own.
int runProgram(const std::vector<std::string>& arguments, bool outputToStderr = true, bool silent = false);
