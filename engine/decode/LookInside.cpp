#include "engine/decode/LookInside.h"

#include "engine/decode/Pull.h"
#include "engine/decode/Walker.h"

namespace quillmark {

LookInsideOutcome LookInside(const ReadSource& read, const SeekSource& seek, std::uint64_t sourceSize,
                             bool plainToCaller, ScanSink& report, const LookInsideLimits& limits) {
    decode::Walker walker(report, limits, sourceSize);
    decode::SourcePull source(read);
    LookInsideOutcome outcome;
    outcome.plain = walker.walk(source, &seek, plainToCaller);
    outcome.ats = walker.ats();
    return outcome;
}

}  // namespace quillmark
