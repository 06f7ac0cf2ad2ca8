/*
 * Turns a command line into an Options value, and an Options value into the form its output takes.
 * ParseOptions hands the arguments to getopt_long and passes what comes back to an OptionReader,
 * which looks it up in the mode table, then in the switch table, then in a switch statement. What
 * is left over becomes the inputs, and combinations are checked last, when the whole line has been
 * read. Errors found here leave as std::invalid_argument through bad(). OutputFormFor runs
 * separately because it needs the number of files to scan, which parsing does not know.
 */
#include "cli/Options.h"

#include <getopt.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "engine/TextToInt.h"
#include "engine/Version.h"
#include "engine/search/Limits.h"

namespace quillmark::cli {

const std::string kVersion = std::string("quillmark-scan ") + kVersionNumber;

const char* const kUsage =
    "Usage: quillmark-scan [OPTION]... FILE|FOLDER|-...\n"
    "Prints every e-mail address found in the raw bytes of each FILE, one per line,\n"
    "in source order, duplicates kept. A FOLDER's entries are listed through the mask\n"
    "in directory order; entries that are not regular files, or whose extension is\n"
    "\".\" or \".db\", are skipped. \"-\" reads standard input.\n"
    "\n"
    "Listing:\n"
    "  -r, --recursive       descend into sub-folders; links to folders are not followed\n"
    "  -L, --follow          with -r, follow links to folders too (each real folder once)\n"
    "      --mask=MASK       list folders through MASK (default \"*.*\"; \"*\" and \"?\", any case)\n"
    "      --include=GLOB    list only entries whose name matches GLOB (repeatable)\n"
    "      --exclude=GLOB    leave out entries whose name matches GLOB (repeatable)\n"
    "      --sort=path       list each folder's entries sorted by name\n"
    "      --start=N         start at list index N (decimal, or hexadecimal after $, x or 0x)\n"
    "\n"
    "Filtering:\n"
    "      --valid           keep only plausible addresses: a domain of two or more host\n"
    "                        name labels ending in a public suffix the Public Suffix List\n"
    "                        knows (ICANN section), and a local part that neither starts\n"
    "                        nor ends with \".\" nor holds \"..\"; a local part cut at\n"
    "                        \"+\", \"'\", \"!\", \"$\", \"^\" or \"~\" is taken whole\n"
    "                        (support+desk@example.io); applies to every output but\n"
    "                        --count, which counts \"@\" bytes\n"
    "\n"
    "Decoding:\n"
    "  -z, --decode          look inside: a gzip, bzip2, xz, zstd or lz4 file is scanned as\n"
    "                        its decompressed bytes; each member of a zip (docx, xlsx, odt,\n"
    "                        epub...), tar, 7z, cpio, iso, ar (.deb), rpm, RAR, cab, LHA,\n"
    "                        xar or WARC archive as a file of its own, recursively; each\n"
    "                        Flate stream of a PDF apart; a DjVu document's page text;\n"
    "                        an Excel 97-2003 workbook's strings, joined; each part of a\n"
    "                        mail message or mbox file with its transfer encoding undone\n"
    "                        (quoted-printable, base64); each attribute, property and\n"
    "                        attachment of an Outlook TNEF file (winmail.dat); vCard and\n"
    "                        iCalendar lines unfolded, their quoted-printable values\n"
    "                        decoded; and every place also for UTF-16\n"
    "                        addresses, printed as ASCII. Names read FILE!MEMBER!MEMBER\n"
    "                        (a PDF stream: FILE!stream-N; a mail part: FILE!part-N)\n"
    "                        Everything else (headers, names, what follows an archive,\n"
    "                        what fails to decode) is scanned as it is\n"
    "      --max-depth=N     open containers nested at most N deep (default 8; a layer\n"
    "                        of compression counts one); deeper ones are scanned as they are\n"
    "      --max-decoded=N   stop decoding a file after N decoded bytes (default 16 GiB;\n"
    "                        K, M and G suffixes count 1024s)\n"
    "      --max-ratio=N     stop decoding a file whose decoded bytes pass N times its size\n"
    "                        (default 1000; checked past 64 MiB)\n"
    "                        A stop or an encrypted member is told on standard error and\n"
    "                        the exit status does not change; a damaged or cut place is\n"
    "                        told as FILE!PLACE: reason and the exit status is 2. What was\n"
    "                        decoded is scanned either way\n"
    "      --max-seconds=N   give each file looked inside at most N seconds (default 60;\n"
    "                        0: no limit)\n"
    "      --max-memory=N    let the decoder of a file hold at most N bytes (default 1G;\n"
    "                        K, M and G suffixes; 0: no limit)\n"
    "                        Regular files are looked inside by worker processes: one\n"
    "                        that runs out of time or memory or crashes is told as FILE:\n"
    "                        not looked inside: reason, the file is scanned as it is,\n"
    "                        and the exit status is 2\n"
    "\n"
    "Output:\n"
    "  -H, --with-filename   prefix each address with its file's name (the default when\n"
    "                        more than one file is scanned, or with -r)\n"
    "      --no-filename     never prefix the file's name\n"
    "  -b, --byte-offset     prefix each address with the offset of its first byte\n"
    "  -0, --null            end file names with a NUL byte instead of \":\" or a line end\n"
    "  -l, --files-with-matches  print the names of the files with at least one address\n"
    "  -c, --count-addresses print the number of addresses of each file\n"
    "      --count           print the number of \"@\" bytes of each file and the total\n"
    "  -u, --unique          print each address once, in first-seen order\n"
    "      --histogram       print each distinct address with its count, most frequent first\n"
    "      --json            print one JSON object a line: {\"file\", \"offset\", \"address\"}\n"
    "                        for each address, then {\"summary\": ...}; name bytes that are\n"
    "                        not UTF-8 are written as \\udc80-\\udcff, as Python's\n"
    "                        \"surrogateescape\" reads them\n"
    "      --result=FILE     write the result lines, each ended by CR LF, to FILE instead of\n"
    "                        printing them: the bytes of the window's \"Result.txt\"; FILE is\n"
    "                        replaced atomically, and left alone when an error occurs\n"
    "      --workbook=FILE   write the addresses to a workbook instead of printing them:\n"
    "                        the heading \"Email\" and one address a row, as the window's\n"
    "                        \"Save to Excel\"; a name ending in \".xls\" gives an Excel\n"
    "                        97-2003 workbook, any other an .xlsx one\n"
    "\n"
    "Running:\n"
    "  -j, --jobs=N          scan N files at once (default: the number of cores; at most\n"
    "                        64); the output stays in list order\n"
    "  -h, --help            show this help\n"
    "  -V, --version         show the version\n"
    "\n"
    "An input that is also the output file is refused, as are unreadable folders.\n"
    "\n"
    "Exit status: 0 when an address was found, 1 when none was, 2 when an error occurred.\n";

namespace {

[[noreturn]] void bad(const std::string& message) { throw std::invalid_argument(message); }

// Takes one to four decimal digits, so the value tops out at 9999 and cannot overflow. Signs,
// spaces and suffixes are refused, and so is zero, since Options uses 0 for a number of jobs that
// was not given. "12" goes 0, 1, 12; "0004" gives 4; "12345" is refused by its length.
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

// Starts at 256, above any char, so a value that getopt_long returns is either a short option's
// letter or one of these, and offending() can tell the two apart.
enum LongOnly : int {
    kMask = 256,
    kStart,
    kResult,
    kWorkbook,
    kCount,
    kHistogram,
    kNoFilename,
    kJson,
    kInclude,
    kExclude,
    kSort,
    kValid,
    kMaxDepth,
    kMaxDecoded,
    kMaxRatio,
    kMaxSeconds,
    kMaxMemory,
};

// The last field is what getopt_long returns, since the flag field is null throughout. Long names
// that share a letter with a short option, such as "jobs" and 'j', need no case of their own.
// required_argument is what lets OptionReader use value without a null check. The all-zero entry
// ends the table and must stay last.
constexpr option kLongOptions[] = {
    {"recursive", no_argument, nullptr, 'r'},
    {"follow", no_argument, nullptr, 'L'},
    {"mask", required_argument, nullptr, kMask},
    {"include", required_argument, nullptr, kInclude},
    {"exclude", required_argument, nullptr, kExclude},
    {"sort", required_argument, nullptr, kSort},
    {"start", required_argument, nullptr, kStart},
    {"result", required_argument, nullptr, kResult},
    {"workbook", required_argument, nullptr, kWorkbook},
    {"count", no_argument, nullptr, kCount},
    {"count-addresses", no_argument, nullptr, 'c'},
    {"files-with-matches", no_argument, nullptr, 'l'},
    {"json", no_argument, nullptr, kJson},
    {"null", no_argument, nullptr, '0'},
    {"with-filename", no_argument, nullptr, 'H'},
    {"no-filename", no_argument, nullptr, kNoFilename},
    {"byte-offset", no_argument, nullptr, 'b'},
    {"unique", no_argument, nullptr, 'u'},
    {"valid", no_argument, nullptr, kValid},
    {"histogram", no_argument, nullptr, kHistogram},
    {"decode", no_argument, nullptr, 'z'},
    {"max-depth", required_argument, nullptr, kMaxDepth},
    {"max-decoded", required_argument, nullptr, kMaxDecoded},
    {"max-ratio", required_argument, nullptr, kMaxRatio},
    {"max-seconds", required_argument, nullptr, kMaxSeconds},
    {"max-memory", required_argument, nullptr, kMaxMemory},
    {"jobs", required_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// ":" first: a missing value is told apart from an unknown option.
constexpr const char* kShortOptions = ":rLHbul0czj:hV";

// The option getopt_long stopped at, as the user wrote it.
std::string offending(char* const* argv, int at, int shortOption) {
    // An unknown letter may sit inside a bundle such as "-rX", where optind does not tell which
    // letter failed, so optopt is used. For an unknown long option optopt is 0 and getopt_long has
    // already stepped past the word, which is then at - 1.
    if (shortOption > 0 && shortOption < 256) return std::string("-") + static_cast<char>(shortOption);
    return argv[at - 1];
}

// The options that choose the output mode, with the names a conflict gives.
struct ModeOption {
    // The value getopt_long returns, so one entry serves both spellings of an option: "-c" and
    // "--count-addresses" both arrive as 'c'.
    int option;
    OutputMode mode;
    const char* name;
};
constexpr ModeOption kModeOptions[] = {
    {kResult, OutputMode::Result, "--result"}, {kWorkbook, OutputMode::Workbook, "--workbook"},
    {kCount, OutputMode::Count, "--count"},    {'c', OutputMode::CountAddresses, "-c"},
    {'l', OutputMode::FilesWithMatches, "-l"}, {kJson, OutputMode::Json, "--json"},
    {'u', OutputMode::Unique, "-u"},           {kHistogram, OutputMode::Histogram, "--histogram"},
};

// The options that turn a setting on.
struct SwitchOption {
    int option;
    // A pointer to member lets one loop set a different field for each entry.
    bool Options::*member;
};
constexpr SwitchOption kSwitchOptions[] = {
    {'0', &Options::nullAfterName}, {'b', &Options::withOffset}, {kValid, &Options::valid},
    {'z', &Options::lookInside},    {'h', &Options::help},       {'V', &Options::version},
};

// Applies the options getopt_long returns, one at a time, to `options`.
class OptionReader {
public:
    explicit OptionReader(Options& options) : options_(options) {}

    // False for what is not an option of ours: an unknown one, or one missing its value.
    bool take(int option, const char* value) {
        for (const ModeOption& mode : kModeOptions) {
            if (mode.option != option) continue;
            setMode(mode.mode, mode.name);
            // Only these two modes take a value in kLongOptions; for the others optarg is null,
            // and assigning a null pointer to a std::string is undefined.
            if (mode.mode == OutputMode::Result || mode.mode == OutputMode::Workbook) options_.outputFile = value;
            return true;
        }
        for (const SwitchOption& flag : kSwitchOptions) {
            if (flag.option != option) continue;
            // Switches go one way: repeating one has no effect, and no option turns it off again.
            options_.*flag.member = true;
            return true;
        }
        switch (option) {
            case kMask:
                options_.walk.mask = value;
                break;
            case kInclude:
                options_.walk.includes.emplace_back(value);
                break;
            case kExclude:
                options_.walk.excludes.emplace_back(value);
                break;
            case kSort:
                if (std::string(value) != "path") bad("invalid sort order '" + std::string(value) + "' (only 'path')");
                options_.walk.sortByPath = true;
                break;
            // Read as the window reads its start index; the bits taken as unsigned.
            case kStart:
                // A negative index wraps: -1 becomes 4294967295, and so lies beyond the end of a
                // list instead of before its start.
                options_.start = static_cast<std::uint32_t>(StrToInt(value));
                break;
            case 'H':
                // Both -H and --no-filename give the optional a value, so the last one on the line
                // wins; left unset, OutputFormFor decides.
                options_.withFileName = true;
                break;
            case kNoFilename:
                options_.withFileName = false;
                break;
            case kMaxDepth:
                search::SetLimit(options_.limits, search::Limit::Depth, value);
                break;
            case kMaxDecoded:
                search::SetLimit(options_.limits, search::Limit::Decoded, value);
                break;
            case kMaxRatio:
                search::SetLimit(options_.limits, search::Limit::Ratio, value);
                break;
            case kMaxSeconds:
                search::SetLimit(options_.limits, search::Limit::Seconds, value);
                break;
            case kMaxMemory:
                search::SetLimit(options_.limits, search::Limit::Memory, value);
                break;
            case 'r':
                options_.walk.recursive = true;
                break;
            case 'L':
                options_.walk.follow = true;
                break;
            case 'j':
                options_.jobs = parseJobs(value);
                break;
            default:
                // getopt_long's ':' and '?' end up here, as neither is in the tables or a case
                // above. ParseOptions then words the error.
                return false;
        }
        return true;
    }

private:
    // The output mode is set once; a second one is refused by both names.
    void setMode(OutputMode mode, const char* name) {
        // The empty name stands for no mode chosen yet, so the default List never conflicts. The
        // same option may come twice: "--json --json" passes, and with "--result=a --result=b" the
        // later file is kept. "-u --json" is refused with "-u and --json exclude each other".
        if (!modeName_.empty() && (mode != options_.mode || modeName_ != name))
            bad(modeName_ + " and " + name + " exclude each other");
        options_.mode = mode;
        modeName_ = name;
    }

    Options& options_;
    std::string modeName_;
};

}  // namespace

search::OutputForm OutputFormFor(const Options& options, std::size_t scannedFiles) {
    using search::Format;
    search::OutputForm form;
    // The order matters for Result: Gathers() is true for it too, so it must be tested first or it
    // would get the Addresses form and lose its CR LF line ends. List is the one mode that falls
    // through to Plain.
    form.format = PerFile(options.mode)                ? Format::PerFile
                  : options.mode == OutputMode::Json   ? Format::Json
                  : options.mode == OutputMode::Result ? Format::Result
                  : Gathers(options.mode)              ? Format::Addresses
                                                       : Format::Plain;
    const bool gathered = form.format == Format::Result || form.format == Format::Addresses;
    // An explicit -H or --no-filename decides; without one, names appear with -r or for more than
    // one file. So "-r" over a folder with a single file still shows its name, one file named
    // directly does not, and two do. With -u this stays false whatever the count.
    form.withFileName = !gathered && options.withFileName.value_or(options.walk.recursive || scannedFiles > 1);
    form.withOffset = !gathered && options.withOffset;
    // A NUL can't be part of a file name, so names with ':' or line breaks in them can still be
    // split off reliably.
    form.nameEnd = options.nullAfterName ? '\0' : ':';
    return form;
}

// Works on copies of the arguments, because getopt_long wants a writable argv. Options are checked
// one by one as they are read, combinations after the last, so the first bad option is the one
// reported.
Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    // getopt_long skips argv[0] as the program's name; without this word the first argument would
    // be lost.
    words.emplace_back("quillmark-scan");
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers go into the strings in words, so words must not grow or shrink from here on.
    // getopt_long may reorder the pointers, not the text.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    OptionReader reader(options);
    // getopt_long keeps its place in globals: start afresh, and say nothing itself.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int option = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        if (option == -1) break;
        // optarg points into words; take() must copy what it keeps, as words is gone when this
        // function returns.
        if (reader.take(option, optarg)) continue;
        // The leading ':' in kShortOptions makes getopt_long return ':' for a missing value; '?'
        // covers what is left, an ambiguous short form such as "--max-de" included.
        if (option == ':') bad("option " + offending(argv.data(), optind, optopt) + " needs a value");
        bad("unknown option '" + offending(argv.data(), optind, optopt) + "'");
    }
    // getopt_long has moved the inputs behind the options, so "a -r b" leaves a and b here. What
    // follows "--" is taken as input even when it starts with a dash.
    for (int i = optind; i < argc; ++i) options.inputs.emplace_back(argv[static_cast<std::size_t>(i)]);

    // Returned before the checks, so "--help" works with no FILE. A bad option elsewhere on the
    // line has already thrown by now.
    if (options.help || options.version) return options;
    if (options.inputs.empty()) bad("no FILE or FOLDER given");
    if (std::count(options.inputs.begin(), options.inputs.end(), "-") > 1) bad("standard input named more than once");
    // value_or(false) makes --no-filename acceptable here, since it asks for what gathered output
    // does anyway: "-u --no-filename" passes, "-u -H" and "-u -b" are refused.
    if (Gathers(options.mode) && (options.withFileName.value_or(false) || options.withOffset))
        bad("-H and -b apply to the listings, not to gathered output");
    return options;
}

}  // namespace quillmark::cli
