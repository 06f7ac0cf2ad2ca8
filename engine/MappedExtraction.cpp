#include "engine/MappedExtraction.h"

#include "engine/Extraction.h"
#include "engine/files/ScanPlan.h"
#include "engine/io/MappedScan.h"
#include "engine/io/TruncationGuard.h"
#include "engine/scan/AddressRule.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillmark {

std::optional<FileExtraction> MapAndExtractToStream(const std::string& fileName, MemoryStream& result,
                                                    std::uint32_t counter, Gauge& gauge, MessagePump& pump,
                                                    const AddressCheck* check) {
#ifdef _WIN32
    (void)fileName, (void)result, (void)counter, (void)gauge, (void)pump, (void)check;
    return std::nullopt;
#else
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    const struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closeOnReturn{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    const ScanPlan plan =
        PlanScan({S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size), false}, ScanAudience::Window);
    if (plan.method != ScanMethod::Map) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    TruncationGuard::install();

    Extraction run(result, nullptr, counter, check);
    gauge.setProgress(0);
    gauge.setMaxValue(static_cast<std::int64_t>(size));
    PieceScanTotals totals;
    try {
        const bool mapped = ScanMapped<TruncationGuard>(
            fd, size, fileName,
            [&](const char* text, std::size_t length, std::uint64_t, std::size_t readable) {
                run.add(text, length, readable);
            },
            totals, plan.mapWindow, false,
            [&](std::uint64_t judged) {
                gauge.setProgress(static_cast<std::int64_t>(judged));
                pump.pump();
            });
        if (!mapped) return std::nullopt;
    } catch (const StreamError& error) {
        // The pump lets only the run's own abandonment through, so this is the mapping's.
        throw StreamError(std::string(kStreamReadError), error.reason());
    }
    // Where loading would have left the padded source.
    gauge.setProgress(static_cast<std::int64_t>(size + kPaddingLength));
    return FileExtraction{RunSummaryText(run.finish()), totals.ats};
#endif
}

}  // namespace quillmark
