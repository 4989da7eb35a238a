#include <cstdio>

#include "app/batchconvertapp.h"
#include "app/commandline.h"

int main(int argc, char** argv) {
    const PictavoCommandLine line = ParsePictavoCommandLine(argc, argv);
    switch (line.action) {
        case PictavoCommandLine::Action::Help:
            std::fputs(PictavoHelpText().c_str(), stdout);
            return 0;
        case PictavoCommandLine::Action::Version:
            std::fputs(PictavoVersionText().c_str(), stdout);
            return 0;
        case PictavoCommandLine::Action::Error:
            std::fprintf(stderr, "pictavo: %s\nTry 'pictavo --help' for more information.\n",
                         line.error.c_str());
            return 2;
        case PictavoCommandLine::Action::Open:
            break;
    }
    for (const std::string& path : line.paths) theApp.m_openWith.emplace_back(path.c_str());
    // The window system sees the program's name only: a file named like one of its options
    // (-style, say) stays a file.
    return AfxWinMain(1, argv);
}
