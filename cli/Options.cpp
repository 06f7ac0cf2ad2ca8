#include "cli/Options.h"

#include <algorithm>
#include <stdexcept>

#include "engine/TextToInt.h"

namespace quillmark::cli {

const char* const kVersion = "quillmark-scan 6.15";

const char* const kUsage =
    "Usage: quillmark-scan [OPTION]... FILE|FOLDER|-...\n"
    "Prints every e-mail address found in the raw bytes of each FILE, one per line,\n"
    "in source order, duplicates kept. A FOLDER's entries are listed through the mask\n"
    "in directory order; entries that are not regular files, or whose extension is\n"
    "\".\" or \".db\", are skipped. \"-\" reads standard input.\n"
    "\n"
    "  -r, --recursive     descend into sub-folders; links to folders are not followed\n"
    "  -L, --follow        with -r, follow links to folders too (each real folder once)\n"
    "      --mask MASK     list folders through MASK (default \"*.*\"; \"*\" and \"?\", any case)\n"
    "      --start N       start at list index N (decimal, or hexadecimal after $, x or 0x)\n"
    "      --result FILE   write the result lines, each ended by CR LF, to FILE instead of\n"
    "                      printing them: the bytes of the window's \"Result.txt\"; FILE is\n"
    "                      replaced atomically, and left alone when an error occurs\n"
    "      --workbook FILE write the addresses to a workbook instead of printing them:\n"
    "                      the heading \"Email\" and one address a row, as the window's\n"
    "                      \"Save to Excel\"; a name ending in \".xls\" gives an Excel\n"
    "                      97-2003 workbook, any other an .xlsx one\n"
    "      --count         print the number of \"@\" bytes of each file and the total\n"
    "  -H, --with-filename prefix each address with its file's name\n"
    "  -b, --byte-offset   prefix each address with the offset of its first byte\n"
    "  -u, --unique        print each address once, in first-seen order\n"
    "      --histogram     print each distinct address with its count, most frequent first\n"
    "  -j, --jobs N        scan N files at once (default: the number of cores; at most\n"
    "                      64); the output stays in list order\n"
    "  -h, --help          show this help\n"
    "  -V, --version       show the version\n"
    "\n"
    "An input that is also the output file is refused, as are unreadable folders.\n"
    "\n"
    "Exit status: 0 when an address was found, 1 when none was, 2 when an error occurred.\n";

namespace {

[[noreturn]] void bad(const std::string& message) { throw std::invalid_argument(message); }

unsigned parseJobs(const std::string& text) {
    unsigned value = 0;
    if (text.empty() || text.size() > 4) bad("invalid number of jobs: '" + text + "'");
    for (const char c : text) {
        if (c < '0' || c > '9') bad("invalid number of jobs: '" + text + "'");
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0) bad("invalid number of jobs: '" + text + "'");
    return value;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    bool onlyInputs = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        auto value = [&](const std::string& name) -> std::string {
            if (i + 1 >= arguments.size()) bad("option " + name + " needs a value");
            return arguments[++i];
        };
        if (onlyInputs || arg == "-" || arg.empty() || arg[0] != '-') {
            options.inputs.push_back(arg);
        } else if (arg == "--") {
            onlyInputs = true;
        } else if (arg == "-r" || arg == "--recursive") {
            options.recursive = true;
        } else if (arg == "-L" || arg == "--follow") {
            options.follow = true;
        } else if (arg == "--mask") {
            options.mask = value(arg);
        } else if (arg == "--start") {
            // Read as the window reads its start index; the bits taken as unsigned.
            options.start = static_cast<std::uint32_t>(StrToInt(value(arg)));
        } else if (arg == "--result") {
            options.resultFile = value(arg);
        } else if (arg == "--workbook") {
            options.workbookFile = value(arg);
        } else if (arg == "--count") {
            options.count = true;
        } else if (arg == "-H" || arg == "--with-filename") {
            options.withFileName = true;
        } else if (arg == "-b" || arg == "--byte-offset") {
            options.withOffset = true;
        } else if (arg == "-u" || arg == "--unique") {
            options.unique = true;
        } else if (arg == "--histogram") {
            options.histogram = true;
        } else if (arg == "-j" || arg == "--jobs") {
            options.jobs = parseJobs(value(arg));
        } else if (arg.rfind("-j", 0) == 0 && arg.size() > 2) {
            options.jobs = parseJobs(arg.substr(2));
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "-V" || arg == "--version") {
            options.version = true;
        } else {
            bad("unknown option '" + arg + "'");
        }
    }
    if (options.help || options.version) return options;
    if (options.inputs.empty()) bad("no FILE or FOLDER given");
    if (std::count(options.inputs.begin(), options.inputs.end(), "-") > 1) bad("standard input named more than once");
    const int modes = options.count + options.unique + options.histogram + options.resultFile.has_value() +
                      options.workbookFile.has_value();
    if (modes > 1) bad("--count, --unique, --histogram, --result and --workbook exclude each other");
    if ((options.unique || options.histogram || options.resultFile || options.workbookFile) &&
        (options.withFileName || options.withOffset))
        bad("-H and -b apply to the plain listing and --count only");
    return options;
}

}  // namespace quillmark::cli
