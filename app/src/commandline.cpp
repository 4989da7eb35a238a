/*
 * Turns the program's arguments into one action and supplies the two texts that main prints on the
 * terminal. The parser returns at the first --help, --version or unknown option, so any paths
 * gathered before it are dropped and later arguments are never read. main prints the help, the
 * version or the error, or opens the window with the paths.
 */
#include "app/commandline.h"

#include <cstring>

#include "res/version.h"

PictavoCommandLine ParsePictavoCommandLine(int argc, const char* const* argv) {
    PictavoCommandLine line;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone "-" has arg[1] == '\0' and so is a path. After "--" every argument is a path:
        // pictavo -- -x --help gives the paths -x and --help.
        if (options && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                options = false;
            } else if (std::strcmp(arg, "--help") == 0) {
                return {PictavoCommandLine::Action::Help, {}, {}};
            } else if (std::strcmp(arg, "--version") == 0) {
                return {PictavoCommandLine::Action::Version, {}, {}};
            } else {
                return {PictavoCommandLine::Action::Error,
                        {},
                        std::string("unknown option '") + arg + "'"};
            }
            continue;
        }
        line.paths.emplace_back(arg);
    }
    return line;
}

std::string PictavoHelpText() {
    return "Usage: pictavo [FILE_OR_FOLDER]...\n"
           "Opens Pictavo, the batch image converter, with the files given in its list: a\n"
           "folder adds the image files in it and in its sub-folders, as a folder dropped on\n"
           "the window does.\n"
           "\n"
           "      --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "      --         what follows is a file or folder, even when it starts with '-'\n"
           "\n"
           "pictavo-convert converts on the command line without a window.\n";
}

std::string PictavoVersionText() {
    return std::string("pictavo ") + pictavo_version::kText + "\n";
}
