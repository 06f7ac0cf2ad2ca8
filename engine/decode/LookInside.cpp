#include "engine/decode/LookInside.h"

#include "engine/decode/Pull.h"
#include "engine/decode/Walker.h"

namespace quillmark {

LookInsideOutcome LookInside(const LookInsideSource& source, bool plainToCaller, ScanSink& report,
                             const LookInsideLimits& limits) {
    decode::Walker walker(report, limits, source.size);
    decode::SourcePull bytes(source.read);
    LookInsideOutcome outcome;
    outcome.plain = walker.walk(decode::Source{bytes, &source.seek, source.descriptor}, plainToCaller);
    outcome.ats = walker.ats();
    return outcome;
}

}  // namespace quillmark
