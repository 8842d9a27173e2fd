#pragma once
// One run of kestrix-convert: the command line, then import (in a child
// process under limits), centre, filter, reduce the colours and write, with
// every message on the log.
#include <iosfwd>
#include <string>

#include "tools/convert/isolated_import.h"
#include "tools/convert/scene_reader.h"

struct ConvertOptions {
    std::string input;
    std::string output;
    ReadOptions read;
    ImportLimits limits;
    bool dropDegenerate = false;  // leave out faces of zero area
    bool keepPosition = false;    // do not centre the mesh on the origin
};

enum class CommandLine {
    convert,  // options hold a conversion to run
    help,     // text holds the description of every option
    version,  // text holds the version line
    wrong,    // text holds the reason, naming the option or value at fault
};

// Fills options from the arguments after the program name.
CommandLine parseConvertArguments(int argc, const char* const argv[], ConvertOptions& options, std::string& text);

// Converts options.input into options.output. Returns the exit status: 0
// when the file was written, 1 when nothing was, with the reason on the log.
int runConvert(const ConvertOptions& options, std::ostream& log);

// What runConvert does once the input is read: centres set, leaves out what
// the options say, checks that the loader can take it, reduces its colours
// and writes options.output. Returns the exit status as runConvert does.
int writeConverted(MeshSet& set, const ReadCounts& dropped, const ConvertOptions& options, std::ostream& log);
