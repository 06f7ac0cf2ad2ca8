#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/files/ScanPlan.h"
#include "engine/io/InputFile.h"
#include "engine/io/MappedScan.h"
#include "engine/scan/BufferedScan.h"
#include "engine/scan/Sink.h"
#include "platform/FileMapping.h"
#include "platform/TruncationGuard.h"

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
// nothing, when a file to map can't be mapped. Raises StreamError, also when
// a regular file ends before its size at opening.
template <class Sink>
bool PushByPlan(const InputFile& input, const std::string& name, const ScanPlan& plan, BasicBufferedScan<Sink>& scan,
                const ScanProgress& progress = {}) {
    if (plan.method == ScanMethod::Map) {
        TruncationGuard::install();
        return PushMapped<TruncationGuard>(FileMapper(input.descriptor()), input.size(), name, scan, plan.mapWindow,
                                           progress);
    }
    scan.readAll([&](std::uint8_t* into, std::size_t max) { return input.read(into, max); }, progress);
    // Standard input is read from where it stands, so may hold less.
    if (input.regular() && !input.standardInput() && scan.bytes() < input.size())
        throw StreamError(name, kTruncatedWhileRead);
    return true;
}

// The scan buffer of the calling thread, kept from file to file.
ScanBuffer& ThreadScanBuffer();

// The one way to scan an open input: looked inside when a `decoder` is
// given (UTF-16 addresses found too), else mapped or read as PlanScan
// chooses. Returns the number of "@" bytes judged. Raises StreamError.
template <class Sink>
std::uint64_t ScanInputFile(const InputFile& input, const std::string& name, ScanAudience audience, Sink& sink,
                            InputDecoder* decoder = nullptr, const ScanProgress& progress = {}) {
    std::uint64_t ats = 0;
    if (decoder != nullptr && !decoder->lookInside(input, name, sink, ats)) return ats;
    const bool wide = decoder != nullptr;
    const InputFacts facts{input.regular(), input.size(), input.standardInput()};
    ScanPlan plan = PlanScan(facts, audience);
    {
        BasicBufferedScan<Sink> scan(sink, {}, wide, plan.piece, &ThreadScanBuffer());
        if (PushByPlan(input, name, plan, scan, progress)) {
            scan.finish();
            return ats + scan.ats();
        }
    }
    // A file that can't be mapped is read.
    plan = ReadPlan(facts, audience);
    BasicBufferedScan<Sink> scan(sink, {}, wide, plan.piece, &ThreadScanBuffer());
    PushByPlan(input, name, plan, scan, progress);
    scan.finish();
    return ats + scan.ats();
}

}  // namespace quillmark
