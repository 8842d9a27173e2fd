// kestrix-convert: turns a mesh in any format the import library reads into
// a mesh file that kestrix loads.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <new>
#include <optional>

#include "tools/command_line.h"
#include "tools/convert/convert.h"
#include "tools/output_file.h"

namespace {
void stopWriting(int signal)
{
    removeUnfinishedOutput();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
}

int main(int argc, char* argv[])
try {
    CLI::App app("", "kestrix-convert");
    ConvertOptions options;
    addConvertOptions(app, options);
    if (const std::optional<int> status = parseCommandLine(app, argc, argv))
        return *status;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, stopWriting);
    return runConvert(options, std::cerr);
} catch (const std::bad_alloc&) {
    std::fputs("kestrix-convert: not enough memory\n", stderr);
    return 1;
}
