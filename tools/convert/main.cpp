// kestrix-convert: turns a mesh in any format the import library reads into
// a mesh file that kestrix loads.
#include <csignal>
#include <iostream>
#include <string>

#include "tools/convert/asc_writer.h"
#include "tools/convert/convert.h"

namespace {
void stopWriting(int signal)
{
    removeUnfinishedOutput();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
}

int main(int argc, char* argv[])
{
    ConvertOptions options;
    std::string text;
    switch (parseConvertArguments(argc - 1, argv + 1, options, text)) {
    case CommandLine::help:
    case CommandLine::version:
        std::cout << text;
        return 0;
    case CommandLine::wrong:
        std::cerr << "kestrix-convert: " << text << "\nRun with --help for the options.\n";
        return 2;
    case CommandLine::convert:
        break;
    }
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, stopWriting);
    return runConvert(options, std::cerr);
}
