// The command line of `pictavo`: files and folders to open with, or a question for the terminal.
#pragma once

#include <string>
#include <vector>

struct PictavoCommandLine {
    enum class Action { Open, Help, Version, Error };
    Action action = Action::Open;
    std::vector<std::string> paths;  // for Open: the files and folders, in the order given
    std::string error;               // for Error: what was wrong, in one line
};

// Reads argv[1..argc): --help and --version answer on the terminal; "--" ends the options, so a
// name starting with '-' can follow; any other argument starting with '-' (but "-" itself) is an
// unknown option; everything else is a file or folder.
PictavoCommandLine ParsePictavoCommandLine(int argc, const char* const* argv);

// What --help and --version print.
std::string PictavoHelpText();
std::string PictavoVersionText();
