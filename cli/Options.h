#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::cli {

struct Options {
    std::vector<std::string> inputs;  // files, folders, "-" for standard input
    std::string mask = "*.*";
    bool recursive = false;
    bool follow = false;  // -r also descends into links to folders
    std::optional<std::string> resultFile;
    std::optional<std::string> workbookFile;
    std::uint32_t start = 0;  // list index to start at; a negative number lies past every list
    bool count = false;
    bool withFileName = false;
    bool withOffset = false;
    bool unique = false;
    bool histogram = false;
    unsigned jobs = 0;  // 0: one per core
    bool help = false;
    bool version = false;
};

// Parses the command line; raises std::invalid_argument with a message for
// a bad option.
Options ParseOptions(const std::vector<std::string>& arguments);

extern const char* const kUsage;
extern const char* const kVersion;

}  // namespace quillmark::cli
