// kestrix-convert: turns a mesh in any format the import library reads into
// a mesh file that kestrix loads.
#include <csignal>
#include <iostream>
#include <string>

#include "tools/convert/asc_writer.h"
#include "tools/convert/convert.h"
#include "version.h"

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
    std::string error;
    if (!parseConvertArguments(argc - 1, argv + 1, options, error)) {
        std::cerr << "kestrix-convert: " << error << "\n" << convertUsage;
        return 2;
    }
    if (options.help) {
        std::cout << convertUsage;
        return 0;
    }
    if (options.version) {
        std::cout << "kestrix-convert " << kestrixVersion << "\n";
        return 0;
    }
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, stopWriting);
    return runConvert(options, std::cerr);
}
