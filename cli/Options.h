#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/decode/LookInside.h"
#include "engine/search/OutputForm.h"
#include "engine/search/WorkList.h"

namespace quillmark::cli {

// What a run prints; one mode a run, set once.
enum class OutputMode {
    List,              // each address as found (the default)
    Count,             // --count: "@" bytes per file
    CountAddresses,    // -c: addresses per file
    FilesWithMatches,  // -l: the files with an address
    Json,              // --json: one object per address
    Unique,            // -u: each address once
    Histogram,         // --histogram: each address with its count
    Result,            // --result FILE: the window's Result.txt
    Workbook,          // --workbook FILE: a spreadsheet of the addresses
};

// Modes that gather every address before they print.
constexpr bool Gathers(OutputMode mode) {
    return mode == OutputMode::Unique || mode == OutputMode::Histogram || mode == OutputMode::Result ||
           mode == OutputMode::Workbook;
}

// Modes that print one line per file.
constexpr bool PerFile(OutputMode mode) {
    return mode == OutputMode::Count || mode == OutputMode::CountAddresses || mode == OutputMode::FilesWithMatches;
}

struct Options {
    std::vector<std::string> inputs;  // files, folders, "-" for standard input
    search::WalkOptions walk;
    OutputMode mode = OutputMode::List;
    std::string outputFile;   // the file --result or --workbook writes
    std::uint32_t start = 0;  // list index to start at; a negative number lies past every list
    bool nullAfterName = false;
    std::optional<bool> withFileName;  // unset: on when more than one file is scanned or with -r
    bool withOffset = false;
    bool valid = false;       // only plausible addresses
    bool lookInside = false;  // -z: look inside compressed files, archives, documents, mail; UTF-16 too
    LookInsideLimits limits;
    unsigned jobs = 0;  // 0: one per core
    bool help = false;
    bool version = false;
};

// Parses the command line the GNU way (getopt_long): bundled short options
// ("-rH", "-j4"), "--name=value" or "--name value", "--" ending the options,
// options and inputs in any order. Raises std::invalid_argument with a
// message for a bad option or combination.
Options ParseOptions(const std::vector<std::string>& arguments);

// The form the options ask for, given how many files the list scans: names
// are shown when asked, or by default when more than one file is scanned or
// with -r, and never in gathered output.
search::OutputForm OutputFormFor(const Options& options, std::size_t scannedFiles);

extern const char* const kUsage;
extern const std::string kVersion;

}  // namespace quillmark::cli
