// kestrix-convert: turns a mesh in any format the import library reads into
// a mesh file that kestrix loads.
#include <cstdio>
#include <iostream>
#include <new>
#include <optional>

#include "tools/command_line.h"
#include "tools/convert/convert.h"
#include "tools/output_file.h"

int main(int argc, char* argv[])
try {
    prepareOutputs();
    CLI::App app("", "kestrix-convert");
    ConvertOptions options;
    addConvertOptions(app, options);
    if (const std::optional<int> status = parseCommandLine(app, argc, argv))
        return *status;
    return runConvert(options, std::cerr);
} catch (const std::bad_alloc&) {
    std::fputs("kestrix-convert: not enough memory\n", stderr);
    return 1;
}
