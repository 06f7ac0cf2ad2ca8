// quillmark-scan: the command-line face of the address engine.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/Options.h"
#include "cli/Printer.h"
#include "cli/WorkbookOutput.h"
#include "engine/filter/AddressFilter.h"
#include "engine/io/InputFile.h"
#include "engine/io/MemoryStream.h"
#include "engine/io/ModuleLoader.h"
#include "engine/io/SafeFile.h"
#include "engine/search/OrderedOutput.h"
#include "engine/search/OutputForm.h"
#include "engine/search/Scanner.h"
#include "engine/search/WorkList.h"
#include "platform/Console.h"
#include "platform/Folders.h"
#include "platform/SignalCleanup.h"
#include "platform/TruncationGuard.h"

namespace {

using namespace quillmark;
using namespace quillmark::cli;
using namespace quillmark::search;

// Upper limit for the workers, whether their number was asked for or comes from the hardware.
constexpr unsigned kMaxJobs = 64;
// Output held for the in-order printer, beyond the block it is printing.
constexpr std::size_t kMaxHeldBytes = 16 << 20;
// Items scanned ahead of the one being printed.
constexpr std::size_t kMaxAhead = 1024;

void report(const std::string& path, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "quillmark-scan: %s: %s\n", path.c_str(), reason.c_str());
}

// The regular files this run writes, which no input may be.
std::vector<FileIdentity> outputFiles(const Options& options, Format format) {
    std::vector<FileIdentity> outputs;
    const auto add = [&](const std::optional<FileIdentity>& identity) {
        if (identity) outputs.push_back(*identity);
    };
    // Standard output counts as an output unless the results go to a file instead. With it
    // redirected into a folder being scanned, the run would otherwise read its own lines.
    if (format != Format::Result && options.mode != OutputMode::Workbook) add(RegularFileIdentity(1));
    if (!options.outputFile.empty()) add(RegularFileIdentity(options.outputFile));
    return outputs;
}

// Writes the --result or --workbook file; false when it failed (reported).
bool writeOutputFile(const Options& options, const Printer& printer) {
    try {
        if (options.mode == OutputMode::Result) WriteFileSafely(options.outputFile, printer.result.view());
        if (options.mode == OutputMode::Workbook) {
            // Cut cells bring a notice, not a failure: the workbook was saved, and true is still
            // returned.
            if (const std::string notice = WriteAddressWorkbook(printer.addresses, options.outputFile); !notice.empty())
                report(options.outputFile, notice);
        }
    } catch (const StreamError& error) {
        report(options.outputFile, error.reasonOrMessage());
        return false;
    }
    return true;
}

// Worker threads scan the items while this thread prints them in list order. Only this thread uses
// the Printer, so its counts and totals need no lock.
int run(const Options& options) {
    WorkList list = BuildWorkList(options.inputs, options.walk);
    for (const FolderError& error : list.errors) std::fprintf(stderr, "quillmark-scan: %s\n", error.line().c_str());
    std::vector<WorkItem>& items = list.items;
    // A start beyond the end just empties the list: start 5 with 3 items erases 3. Later indexes
    // refer to the shortened list.
    items.erase(items.begin(),
                items.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(options.start, items.size())));

    // Counted after the erase and without skipped entries, so one remaining file gets no name by
    // default, however many were listed.
    const auto scanned = static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [](const WorkItem& item) { return item.scan; }));
    const OutputForm form = OutputFormFor(options, scanned);
    // hardware_concurrency may return 0 when it can't tell; the clamp turns that into one worker.
    const unsigned jobs =
        std::clamp(options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency(), 1u, kMaxJobs);
    OrderedOutput output(items.size(), kMaxAhead, kMaxHeldBytes);
    // The Public Suffix List is loaded only when it is asked for.
    std::optional<AddressFilter> filter;
    if (options.valid) filter.emplace();
    std::optional<DecoderWorkers> decoders;
    if (options.lookInside) decoders.emplace(ThisProgramsDecoder(), options.limits.memory);
    // The scanner receives pointers to the filter and the decoders, so both are declared before it
    // and stay in place until the workers have been joined.
    const Scanner scanner(form, outputFiles(options, form.format), filter ? &*filter : nullptr,
                          decoders ? &*decoders : nullptr, options.limits);
    Printer printer(options, form);

    std::vector<std::thread> workers;
    try {
        // No more workers than items; an empty list starts none and goes straight to the totals.
        for (unsigned j = 0; j < std::min<std::size_t>(jobs, items.size()); ++j) {
            workers.emplace_back([&] {
                try {
                    // Each worker claims an index, scans that item and files its summary, until
                    // claim has no more to give.
                    while (const auto index = output.claim())
                        output.finish(*index, scanner.scan(items[*index], *index, output));
                } catch (const OutputStopped&) {
                } catch (const std::bad_alloc&) {
                    // An exception that left the thread's function would end the process through
                    // std::terminate, without this message.
                    FailRun("out of memory");
                }
            });
        }
    } catch (const std::system_error& error) {
        // Fewer workers do the same work; none can't.
        if (workers.empty()) {
            std::fprintf(stderr, "quillmark-scan: cannot start a worker: %s\n", error.what());
            return kTrouble;
        }
    }
    try {
        // Goes through every item, skipped ones included, since each index has a summary to
        // release.
        for (std::size_t i = 0; i < items.size(); ++i) printer.take(items[i], i, output);
    } catch (const std::bad_alloc&) {
        FailRun("out of memory");
    } catch (const std::exception& error) {
        // The workers are still running: end here rather than unwind past them.
        FailRun(error.what());
    }
    // The workers use this function's locals by reference, and destroying a thread that is still
    // joinable calls std::terminate.
    for (auto& worker : workers) worker.join();
    printer.finish();

    // The order matters: after a failed input or folder, || stops before writeOutputFile, and no
    // result file or workbook is written.
    const bool failed = printer.failed || !list.errors.empty() || !writeOutputFile(options, printer);
    // Count mode goes by ats, as its lines do; the other modes go by the addresses that passed the
    // filter.
    return StatusOfRun(failed, options.mode == OutputMode::Count ? printer.totalAts > 0 : printer.totalAddresses > 0);
}

}  // namespace

int main(int argc, char** argv) {
    UseBinaryStandardStreams();
    // Static, because stdout goes on using the buffer after main returns, when the streams are
    // flushed at exit. setvbuf has to come before the first output.
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    Options options;
    try {
        options = ParseOptions(ProgramArguments(argc, argv));
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr,
                     "quillmark-scan: %s\nUsage: quillmark-scan [OPTION]... FILE|FOLDER|-...\n"
                     "Try 'quillmark-scan --help' for more information.\n",
                     error.what());
        return kTrouble;
    }
    if (options.help || options.version) {
        // Help wins when both are given. The flush makes a failed write show in the exit status.
        std::fputs(options.help ? kUsage : kVersion.c_str(), stdout);
        if (options.version) std::fputc('\n', stdout);
        if (std::fflush(stdout) != 0) FailWrite(errno);
        return kFound;
    }
    // Installed before run starts its workers, whose mapped scans are instantiated with
    // TruncationGuard.
    TruncationGuard::install();
    InstallSignalCleanup();
    AllowMostOpenFiles();
    try {
        return run(options);
    } catch (const std::bad_alloc&) {
        // Reached by failures outside the handlers in run, such as while building the list or
        // loading the filter.
        FailRun("out of memory");
    } catch (const std::exception& error) {
        FailRun(error.what());
    }
}
