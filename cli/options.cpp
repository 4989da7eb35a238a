/*
 * Turns the pictavo-convert command line into Options using getopt_long, the long-option table and
 * small parsers for whole numbers, sides and formats. ParseOptions reads every option first,
 * keeping width, height and the policy flags in locals. It then checks how they combine and,
 * through stat, that the output folder exists. Only after that does it fill the size settings and
 * the existing-file policy. Any failure returns UsageError with a one-line reason in *error, while
 * --help and --version return as soon as they are seen.
 */
#include "options.h"

#include <getopt.h>
#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

const char kUsage[] =
    "Usage: pictavo-convert -o DIR [options] FILE...\n"
    "       pictavo-convert -o DIR [options] [-0] --files-from LIST [FILE...]\n"
    "Converts and resizes each FILE into the folder DIR, named after the file with the\n"
    "extension of the format.\n"
    "\n"
    "  -o, --output DIR        output folder (must exist)\n"
    "  -f, --format FORMAT     image/jpeg (default), image/bmp, image/gif, image/tiff, image/png,\n"
    "                          or the short forms jpeg jpg bmp gif tiff tif png\n"
    "  -W, --width N[%]        width in pixels, or in percent of each source's width with %\n"
    "  -H, --height N[%]       height likewise\n"
    "  -s, --size WxH          fixed size in pixels: the same as -W W -H H\n"
    "  -k, --keep-aspect       keep each picture's aspect ratio; give one side, which drives\n"
    "      --no-exif           do not carry the EXIF information over (carried by default)\n"
    "      --overwrite         replace existing output files\n"
    "      --skip-existing     leave existing output files alone (the default without a terminal,\n"
    "                          and when the list comes from standard input)\n"
    "  -r, --recursive         a FILE that is a folder stands for the image files in it and its\n"
    "                          sub-folders, found by content (hidden ones skipped, each folder\n"
    "                          once, names in byte order); each output goes to the same\n"
    "                          sub-folder of DIR, made as needed (DIR itself, if inside the\n"
    "                          tree, is left out). Without -r a folder FILE fails with a\n"
    "                          FAILED line\n"
    "      --files-from LIST   also convert the names in the file LIST (- for standard input),\n"
    "                          one a line, after the FILE arguments; empty lines are ignored.\n"
    "                          May be given more than once\n"
    "  -0, --null              names in the lists end with a NUL byte instead (find -print0)\n"
    "  -j, --jobs N            files converted at once (default: the number of processors)\n"
    "  -q, --quiet             no progress display and no summary\n"
    "      --help              show this help and exit\n"
    "      --version           show the version and exit\n"
    "\n"
    "Each file ends in one line on standard output, its fields separated by tabs:\n"
    "  OK SOURCE OUTPUT, SKIPPED SOURCE OUTPUT, or FAILED SOURCE OUTPUT REASON\n"
    "(a tab, newline or backslash inside a name is written as \\t, \\n or \\\\; OUTPUT is empty\n"
    "for a file or folder of a tree that could not be read). On a terminal, standard error\n"
    "shows the progress and, at the end, one line with the counts and the time taken.\n"
    "Exit status: 0 when every file was written or skipped, 1 when any failed,\n"
    "2 for a usage error (then nothing is converted).\n";

namespace {

// Long-only values start at 256, so getopt_long can never confuse them with a single-byte short
// option letter.
enum LongOnly { kNoExif = 256, kOverwrite, kSkipExisting, kFilesFrom, kHelp, kVersion };

// The all-null last entry is the terminator getopt_long needs; OptionName also passes over it
// because its name is null.
const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"format", required_argument, nullptr, 'f'},
    {"width", required_argument, nullptr, 'W'},
    {"height", required_argument, nullptr, 'H'},
    {"size", required_argument, nullptr, 's'},
    {"keep-aspect", no_argument, nullptr, 'k'},
    {"no-exif", no_argument, nullptr, kNoExif},
    {"overwrite", no_argument, nullptr, kOverwrite},
    {"skip-existing", no_argument, nullptr, kSkipExisting},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"recursive", no_argument, nullptr, 'r'},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"null", no_argument, nullptr, '0'},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// One requested side: a pixel count or, with percent set, a percentage of the source's own side.
struct Side {
    int value = 0;
    bool percent = false;
};

// A whole number from 1 to INT_MAX, digits only.
std::optional<int> PositiveNumber(const std::string& text) {
    // At most ten digits keeps strtoll far from overflow, and the range test below still rejects
    // ten-digit values above INT_MAX. Signs and spaces fail the digit test, and "0" passes it but
    // fails at value < 1.
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < 1 || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<Side> ParseSide(const std::string& text) {
    Side side;
    std::string digits = text;
    // Only one trailing % is taken off: "50%" gives 50 percent, "%" leaves no digits and fails,
    // and "50%%" fails the digit test.
    if (!digits.empty() && digits.back() == '%') {
        side.percent = true;
        digits.pop_back();
    }
    auto value = PositiveNumber(digits);
    if (!value) return std::nullopt;
    side.value = *value;
    return side;
}

std::optional<std::string> FormatFor(const std::string& text) {
    static const struct {
        const char* name;
        const char* mime;
    } kFormats[] = {
        {"image/jpeg", "image/jpeg"}, {"image/bmp", "image/bmp"}, {"image/gif", "image/gif"},
        {"image/tiff", "image/tiff"}, {"image/png", "image/png"}, {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},        {"bmp", "image/bmp"},       {"gif", "image/gif"},
        {"tiff", "image/tiff"},       {"tif", "image/tiff"},      {"png", "image/png"},
    };
    // Exact, case-sensitive match, so "JPG" or "Png" is rejected as an unknown format.
    for (const auto& f : kFormats)
        if (text == f.name) return std::string(f.mime);
    return std::nullopt;
}

// Prefers the long spelling even for a short letter, so a missing value after -o is reported as
// --output. A letter with no table entry, such as 'x', falls back to "-x".
std::string OptionName(int opt) {
    for (const option& o : kLongOptions)
        if (o.name && o.val == opt) return std::string("--") + o.name;
    return std::string("-") + static_cast<char>(opt);
}

}  // namespace

ParseResult ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    std::optional<Side> width, height;
    bool sizeGiven = false, keepAspect = false, overwrite = false, skip = false;
    bool outputGiven = false;
    // Stops getopt printing its own messages, so the caller prints only the reason in *error.
    opterr = 0;  // our own one-line messages
    optind = 1;
    auto fail = [error](std::string reason) {
        *error = std::move(reason);
        return ParseResult::UsageError;
    };
    int opt;
    // The leading ':' makes a missing value come back as ':' rather than '?', which gives it its
    // own message below.
    while ((opt = getopt_long(argc, argv, ":o:f:W:H:s:kj:qr0", kLongOptions, nullptr)) != -1) {
        // optarg is null for options that take no value; those cases never read arg.
        std::string arg = optarg ? optarg : "";
        switch (opt) {
            case 'o':
                options->outputDir = arg;
                outputGiven = true;
                break;
            case 'f': {
                auto format = FormatFor(arg);
                if (!format)
                    return fail("unknown format '" + arg + "' (jpeg, bmp, gif, tiff or png)");
                options->formatText = *format;
                break;
            }
            case 'W':
            case 'H': {
                auto side = ParseSide(arg);
                if (!side)
                    return fail(std::string("bad ") + (opt == 'W' ? "width" : "height") + " '" +
                                arg + "': a whole number from 1, optionally followed by %");
                (opt == 'W' ? width : height) = side;
                break;
            }
            case 's': {
                std::size_t x = arg.find_first_of("xX");
                // "1024x768" splits at index 4 into 1024 and 768. "x768", "1024x" and "10x20x30"
                // each leave a part that PositiveNumber rejects.
                auto w = x == std::string::npos ? std::nullopt : PositiveNumber(arg.substr(0, x));
                auto h = x == std::string::npos ? std::nullopt : PositiveNumber(arg.substr(x + 1));
                if (!w || !h)
                    return fail("bad size '" + arg + "': WIDTHxHEIGHT in pixels, such as 1024x768");
                width = Side{*w, false};
                height = Side{*h, false};
                sizeGiven = true;
                break;
            }
            case 'k':
                keepAspect = true;
                break;
            case kNoExif:
                options->keepExif = 0;
                break;
            case kOverwrite:
                overwrite = true;
                break;
            case kSkipExisting:
                skip = true;
                break;
            case 'j': {
                auto jobs = PositiveNumber(arg);
                // PositiveNumber already ensures at least 1, so only the upper bound of 1024 is
                // added here.
                if (!jobs || *jobs > 1024)
                    return fail("bad job count '" + arg + "': a whole number from 1 to 1024");
                options->jobs = *jobs;
                break;
            }
            case 'q':
                options->quiet = true;
                break;
            case 'r':
                options->recursive = true;
                break;
            case kFilesFrom:
                // "-" is kept as it is; the list reader takes it to mean standard input.
                if (arg.empty()) return fail("the list name after --files-from is empty");
                options->lists.push_back(arg);
                break;
            case '0':
                options->nulSeparated = true;
                break;
            case kHelp:
                return ParseResult::Help;
            case kVersion:
                return ParseResult::Version;
            case ':':
                return fail("option " + OptionName(optopt) + " needs a value");
            default:
                // getopt leaves optopt at zero for an unrecognized long option, so the word as
                // typed is quoted from argv instead.
                if (optopt) return fail("unknown option " + OptionName(optopt));
                return fail(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    // Whatever getopt_long leaves after the options becomes the file list, in order.
    for (int i = optind; i < argc; ++i) options->files.emplace_back(argv[i]);

    // The combination checks run only after every option has been read. For example, -k -W 800
    // passes, -k -W 800 -H 600 fails at the one-side test, and -W 800 alone fails at the
    // both-sides test.
    if (!outputGiven) return fail("no output folder: give -o DIR");
    if (options->outputDir.empty()) return fail("the output folder name is empty");
    if (overwrite && skip) return fail("--overwrite and --skip-existing exclude each other");
    if (sizeGiven && keepAspect) return fail("-k takes one side (-W or -H), not -s");
    if (!width && !height) return fail("no size: give -W and -H, -s WxH, or -k with -W or -H");
    if (keepAspect && width && height)
        return fail("-k takes one side only: give -W or -H, not both");
    if (!keepAspect && (!width || !height))
        return fail("both sides are needed: give -W and -H, or keep the aspect ratio with -k");
    struct stat st;
    // stat reports why the folder cannot be used, for example "No such file or directory", before
    // anything is converted.
    if (::stat(options->outputDir.c_str(), &st) != 0)
        return fail("output folder '" + options->outputDir + "': " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return fail("output folder '" + options->outputDir + "' is not a folder");
    if (options->files.empty() && options->lists.empty()) return fail("no files to convert");
    // -0 only changes how list files are split, so without --files-from it is reported rather than
    // ignored.
    if (options->nulSeparated && options->lists.empty())
        return fail("-0 applies to the names of --files-from, and no list was given");

    // As the size dialog stores a choice: the side that does not drive is zero in pixels.
    SizeSettings& s = options->size;
    if (!keepAspect) {
        // Both sides exist here because of the both-sides check above. The first field is 1
        // exactly when -k was given. For example, -W 50% -H 600 gives {0, 1, 0, 50, 600}.
        s = {0, width->percent ? 1 : 0, height->percent ? 1 : 0, width->value, height->value};
    } else if (width) {
        // -k -W 800 gives {1, 0, 0, 800, 0}, while -k -H 50% at the next branch gives {1, 0, 1, 0,
        // 50}.
        s = {1, width->percent ? 1 : 0, 0, width->value, 0};
    } else {
        s = {1, 0, height->percent ? 1 : 0, 0, height->value};
    }
    // At most one of these two can be set, because of the exclusion check above, so their order
    // does not matter.
    if (overwrite) options->existing = ExistingPolicy::Overwrite;
    if (skip) options->existing = ExistingPolicy::Skip;
    // main uses this to decide whether to default to skipping when standard input cannot answer
    // questions.
    options->policyGiven = overwrite || skip;
    // A trailing separator from tab completion would double in every output name.
    while (options->outputDir.size() > 1 && options->outputDir.back() == '/')
        options->outputDir.pop_back();
    return ParseResult::Run;
}
