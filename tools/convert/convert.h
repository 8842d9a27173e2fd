#pragma once
// One run of kestrix-convert: the command line, then read, centre, filter,
// reduce the colours and write, with every message on the log.
#include <iosfwd>
#include <string>

#include "tools/convert/scene_reader.h"

struct ConvertOptions {
    std::string input;
    std::string output;
    ReadOptions read;
    bool dropDegenerate = false;  // leave out faces of zero area
    bool keepPosition = false;    // do not centre the mesh on the origin
    bool help = false;
    bool version = false;
};

extern const char* const convertUsage;

// Fills options from the arguments after the program name. Returns false
// with a message in error when they do not make a command.
bool parseConvertArguments(int argc, const char* const argv[], ConvertOptions& options, std::string& error);

// Converts options.input into options.output. Returns the exit status: 0
// when the file was written, 1 when nothing was, with the reason on the log.
int runConvert(const ConvertOptions& options, std::ostream& log);
