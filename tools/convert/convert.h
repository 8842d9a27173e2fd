#pragma once
// One run of kestrix-convert: its command line, then import (in a child
// process under limits), centre, filter, reduce the colours and write, with
// every message on the log.
#include <iosfwd>
#include <string>

#include "tools/convert/isolated_import.h"
#include "tools/convert/scene_reader.h"

namespace CLI {
class App;
}

struct ConvertOptions {
    std::string input;
    std::string output;
    ReadOptions read;
    ImportLimits limits;
    bool dropDegenerate = false;  // leave out faces of zero area
    bool keepPosition = false;    // do not centre the mesh on the origin
};

// Describes kestrix-convert's options and arguments in app, each parsed into
// options.
void addConvertOptions(CLI::App& app, ConvertOptions& options);

// Converts options.input into options.output. Returns the exit status: 0
// when the file was written, 1 when nothing was, with the reason on the log.
int runConvert(const ConvertOptions& options, std::ostream& log);

// What runConvert does once the input is read: centres set, leaves out what
// the options say, checks that the loader can take it, reduces its colours
// and writes options.output. Returns the exit status as runConvert does.
int writeConverted(MeshSet& set, const ReadCounts& dropped, const ConvertOptions& options, std::ostream& log);
