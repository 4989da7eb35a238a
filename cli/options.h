// The command line of pictavo-convert, read into what the engine needs.
#pragma once

#include <string>
#include <vector>

#include "engine/records.h"

enum class ExistingPolicy { Ask, Overwrite, Skip };

struct Options {
    std::string outputDir;
    std::string formatText = "image/jpeg";
    SizeSettings size;
    int keepExif = 1;
    ExistingPolicy existing = ExistingPolicy::Ask;
    bool policyGiven = false;
    int jobs = 0;  // 0: one per processor
    bool quiet = false;
    bool recursive = false;          // a folder FILE: the images of its tree
    std::vector<std::string> files;  // the FILE arguments
    std::vector<std::string> lists;  // --files-from, in order; "-" is standard input
    bool nulSeparated = false;       // the lists' names end in NUL bytes, not newlines
};

enum class ParseResult { Run, Help, Version, UsageError };

// Reads argv; on a usage error puts a one-line reason into *error. Checks that the output folder
// exists, so that nothing is converted when any part of the command is wrong. The lists are read
// later (ReadNameList), before any conversion.
ParseResult ParseOptions(int argc, char** argv, Options* options, std::string* error);

extern const char kUsage[];
