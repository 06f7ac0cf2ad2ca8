#pragma once

#include <cstdint>
#include <string>

#include "engine/files/ScanPlan.h"
#include "engine/io/InputFile.h"
#include "engine/scan/BufferedScan.h"
#include "engine/scan/Sink.h"

namespace quillmark {

// Looks inside an input's bytes (compressed streams, archives, documents,
// mail), for ScanInputFile. Kept apart so that the decoders' libraries are
// loaded only by the runs that look inside.
class InputDecoder {
public:
    virtual ~InputDecoder() = default;
    // Scans what `input` holds into `sink`, adding the "@" bytes judged to
    // `ats`. Returns true, having scanned nothing, when the bytes are plain:
    // the caller scans them by a faster path (the input is rewound first).
    // Raises StreamError.
    virtual bool lookInside(const InputFile& input, const std::string& name, ScanSink& sink, std::uint64_t& ats) = 0;
};

// Hands `input`'s bytes to `scan` as `plan` says: mapped windows or read
// pieces, calling `progress` after each. Returns false, having handed over
// nothing, when a file to map can't be mapped. Raises StreamError.
bool PushByPlan(const InputFile& input, const std::string& name, const ScanPlan& plan, BufferedScan& scan,
                const BufferedScan::Progress& progress = {});

// The one way to scan an open input: looked inside when a `decoder` is
// given (UTF-16 addresses found too), else mapped or read as PlanScan
// chooses. Returns the number of "@" bytes judged. Raises StreamError.
std::uint64_t ScanInputFile(const InputFile& input, const std::string& name, ScanAudience audience, ScanSink& sink,
                            InputDecoder* decoder = nullptr, const BufferedScan::Progress& progress = {});

}  // namespace quillmark
