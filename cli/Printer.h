#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli/Options.h"
#include "engine/io/MemoryStream.h"
#include "engine/search/OrderedOutput.h"
#include "engine/search/OutputForm.h"
#include "engine/search/WorkList.h"

namespace quillmark::cli {

// Takes the items' output in list order: prints it, gathers the result
// bytes, or counts the addresses. A failed write to standard output ends
// the process with "quillmark-scan: write error: <reason>" and status 2.
class Printer {
public:
    Printer(const Options& options, search::OutputForm form) : options_(options), form_(form) {}

    void take(const search::WorkItem& item, std::size_t index, search::OrderedOutput& output);
    // Prints the totals, the unique addresses, the histogram or the JSON
    // summary, and flushes.
    void finish();

    MemoryStream result;                 // search::Format::Result
    std::vector<std::string> addresses;  // search::Format::Addresses, every address in order, for --workbook
    bool failed = false;
    std::uint64_t totalAts = 0;
    std::uint64_t totalAddresses = 0;
    std::uint64_t scannedFiles = 0;
    std::uint64_t failedFiles = 0;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    void consume(const search::OutputBlock& block);
    void count(std::string_view address);
    void write(std::string_view bytes);
    // The line --count, -c or -l prints for a scanned file.
    std::string perFileLine(const search::WorkItem& item, const search::ItemSummary& summary) const;

    const Options& options_;
    search::OutputForm form_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
    std::vector<std::string> firstSeen_;
    std::vector<std::uint64_t> counts_;
};

}  // namespace quillmark::cli
