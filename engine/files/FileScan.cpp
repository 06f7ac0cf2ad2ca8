#include "engine/files/FileScan.h"

#include "engine/io/MappedScan.h"
#include "platform/FileMapping.h"
#include "platform/TruncationGuard.h"

namespace quillmark {

bool PushByPlan(const InputFile& input, const std::string& name, const ScanPlan& plan, BufferedScan& scan,
                const BufferedScan::Progress& progress) {
    if (plan.method == ScanMethod::Map) {
        TruncationGuard::install();
        return PushMapped<TruncationGuard>(FileMapper(input.descriptor()), input.size(), name, scan, plan.mapWindow,
                                           progress);
    }
    scan.readAll([&](std::uint8_t* into, std::size_t max) { return input.read(into, max); }, progress);
    return true;
}

std::uint64_t ScanInputFile(const InputFile& input, const std::string& name, ScanAudience audience, ScanSink& sink,
                            InputDecoder* decoder, const BufferedScan::Progress& progress) {
    std::uint64_t ats = 0;
    if (decoder != nullptr && !decoder->lookInside(input, name, sink, ats)) return ats;
    const bool wide = decoder != nullptr;
    const InputFacts facts{input.regular(), input.size(), name == "-"};
    ScanPlan plan = PlanScan(facts, audience);
    // One buffer per thread, kept from file to file.
    thread_local ScanBuffer buffer;
    {
        BufferedScan scan(sink, {}, wide, plan.piece, &buffer);
        if (PushByPlan(input, name, plan, scan, progress)) {
            scan.finish();
            return ats + scan.ats();
        }
    }
    // A file that can't be mapped is read.
    plan = PlanScan({facts.regular, facts.size, true}, audience);
    BufferedScan scan(sink, {}, wide, plan.piece, &buffer);
    PushByPlan(input, name, plan, scan, progress);
    scan.finish();
    return ats + scan.ats();
}

}  // namespace quillmark
