/*
 * Runs LookInside over one file on the calling thread, with an Extraction receiving what it finds.
 * The read and seek callbacks share the open file and a position, and each read also moves the
 * gauge and runs the message pump, so that the window stays responsive through a long file. The
 * summary text is made only after LookInside has returned.
 */
#include "engine/DecodedExtraction.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "engine/Extraction.h"

namespace quillmark {

namespace {

// The window keeps its pump and gauge moving every this many bytes read.
constexpr std::size_t kReadPiece = 256 << 10;

}  // namespace

FileExtraction LookInsideAndExtract(const std::string& fileName, MemoryStream& result, StringGrid* grid,
                                    std::uint32_t counter, Gauge& gauge, MessagePump& pump, const AddressCheck* check,
                                    std::vector<std::string>& warnings, const LookInsideLimits& limits) {
    const auto cannotOpen = [&](int error) {
        return StreamError(formatMessage(kCannotOpenFile, fileName), std::generic_category().message(error));
    };
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    const std::unique_ptr<std::FILE, Close> file(std::fopen(fileName.c_str(), "rb"));
    if (!file) throw cannotOpen(errno);
    // Stays 0 when the file can't seek, as with a pipe; the gauge then stays at 0 however much is
    // read.
    std::uint64_t size = 0;
    if (::fseeko(file.get(), 0, SEEK_END) == 0) {
        size = static_cast<std::uint64_t>(::ftello(file.get()));
        std::rewind(file.get());
    }

    Extraction run(result, grid, counter, check, &warnings, fileName);
    gauge.setProgress(0);
    gauge.setMaxValue(static_cast<std::int64_t>(size));
    std::uint64_t position = 0;
    const ReadSource read = [&](std::uint8_t* into, std::size_t max) {
        // A request for more than 256 KiB is answered in part, so that the pump gets its turn
        // after each such piece.
        const std::size_t got = std::fread(into, 1, std::min(max, kReadPiece), file.get());
        // fread gives 0 at the end of the file as well as on an error, and may leave errno at 0,
        // hence EIO.
        if (got == 0 && std::ferror(file.get()) != 0) throw cannotOpen(errno != 0 ? errno : EIO);
        position += got;
        gauge.setProgress(static_cast<std::int64_t>(std::min(position, size)));
        pump.pump();
        return got;
    };
    const SeekSource seek = [&](std::int64_t offset, int whence) -> std::int64_t {
        if (::fseeko(file.get(), static_cast<off_t>(offset), whence) != 0) return -1;
        position = static_cast<std::uint64_t>(::ftello(file.get()));
        return static_cast<std::int64_t>(position);
    };
    const LookInsideOutcome outcome = LookInside(read, seek, size, false, run, limits);
    gauge.setProgress(static_cast<std::int64_t>(size));
    return {RunSummaryText(run.finish()), outcome.ats};
}

}  // namespace quillmark
