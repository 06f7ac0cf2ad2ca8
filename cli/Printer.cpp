/*
 * Consumes the finished output of each work item and turns it into standard output, gathered data
 * and run totals. For each item, take drains its blocks through consume, then releases its
 * summary, reports warnings and errors, and adds up the counts. Unique and histogram runs print
 * nothing until finish, which therefore has to come after the last take.
 */
#include "cli/Printer.h"

#include "cli/ExitStatus.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillmark::cli {

using namespace search;

void Printer::write(std::string_view bytes) {
    if (bytes.empty()) return;
    // Cleared first, so that a short write that sets no errno is not reported with a stale reason.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) FailWrite(errno);
}

void Printer::take(const WorkItem& item, std::size_t index, OrderedOutput& output) {
    OutputBlock block;
    while (output.next(index, block)) consume(block);
    const ItemSummary summary = output.release(index);
    // Standard output is buffered and stderr is not: flushing first keeps messages after the
    // output they follow when both go to one place.
    if (!summary.warnings.empty()) std::fflush(stdout);
    for (const ItemWarning& warning : summary.warnings)
        std::fprintf(stderr, "quillmark-scan: %s\n", warning.line.c_str());
    failed = failed || summary.damaged;
    if (!summary.error.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "quillmark-scan: %s: %s\n", item.name.c_str(), summary.error.c_str());
        failed = true;
        ++failedFiles;
    }
    // A failed item still adds what it found before the error to the totals, but it is not counted
    // as scanned and gets no per-file line.
    totalAts += summary.ats;
    totalAddresses += summary.addresses;
    if (item.scan && summary.error.empty()) {
        ++scannedFiles;
        if (form_.format == Format::PerFile) write(perFileLine(item, summary));
    }
}

std::string Printer::perFileLine(const WorkItem& item, const ItemSummary& summary) const {
    // A file without addresses gives an empty string, which write ignores.
    if (options_.mode == OutputMode::FilesWithMatches)
        return summary.addresses == 0 ? std::string() : item.name + (options_.nullAfterName ? '\0' : '\n');
    const std::uint64_t number = options_.mode == OutputMode::Count ? summary.ats : summary.addresses;
    // --count always names the file, as it always has.
    const bool named = options_.mode == OutputMode::Count || form_.withFileName;
    return (named ? item.name + form_.nameEnd : std::string()) + std::to_string(number) + "\n";
}

void Printer::finish() {
    if (options_.mode == OutputMode::Count) write("total:" + std::to_string(totalAts) + "\n");
    if (form_.format == Format::Json)
        write("{\"summary\":{\"files\":" + std::to_string(scannedFiles) + ",\"errors\":" + std::to_string(failedFiles) +
              ",\"addresses\":" + std::to_string(totalAddresses) + ",\"ats\":" + std::to_string(totalAts) + "}}\n");
    if (options_.mode == OutputMode::Unique)
        for (const auto& address : firstSeen_) write(address + "\n");
    if (options_.mode == OutputMode::Histogram) {
        // Sorts positions, not the addresses, so firstSeen_ and counts_ stay aligned. The stable
        // sort keeps first-seen order among equals: counts 2, 5, 2 give the order 1, 0, 2.
        std::vector<std::size_t> order(firstSeen_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return counts_[a] > counts_[b]; });
        char number[32];
        for (const std::size_t i : order) {
            std::snprintf(number, sizeof number, "%7llu ", static_cast<unsigned long long>(counts_[i]));
            write(number + firstSeen_[i] + "\n");
        }
    }
    // Buffered bytes may fail only now; ferror also catches a failure that an earlier flush left
    // behind.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) FailWrite(errno);
}

void Printer::consume(const OutputBlock& block) {
    if (form_.format == Format::Result) {
        result.write(block.data(), block.size());
    } else if (form_.format == Format::Addresses) {
        const std::string_view lines = block.view();
        std::size_t start = 0;
        // Needs every block to end in '\n', as Scanner's do: without it, find would return npos
        // and `end + 1` would wrap to 0, starting the block again.
        while (start < lines.size()) {
            const std::size_t end = lines.find('\n', start);
            const std::string_view address = lines.substr(start, end - start);
            if (options_.mode == OutputMode::Workbook)
                addresses.emplace_back(address);
            else
                count(address);
            start = end + 1;
        }
    } else {
        write(block.view());
    }
}

// index_ holds each address's position in both firstSeen_ and counts_, so the three must grow
// together. The position is taken before the push, which makes it the new entry's own.
void Printer::count(std::string_view address) {
    const auto found = index_.find(address);
    if (found != index_.end()) {
        ++counts_[found->second];
        return;
    }
    index_.emplace(std::string(address), firstSeen_.size());
    firstSeen_.emplace_back(address);
    counts_.push_back(1);
}

}  // namespace quillmark::cli
