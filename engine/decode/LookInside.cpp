/*
 * Runs one walk over an input and hands back its outcome. The source is wrapped in a pull that
 * tells the walker the size of each block before passing it on.
 */
#include "engine/decode/LookInside.h"

#include "engine/decode/formats/Formats.h"
#include "engine/decode/walk/Pull.h"
#include "engine/decode/walk/Walker.h"

namespace quillmark {

namespace {

// The input's own bytes, counted as they are read.
class InputPull final : public decode::Pull {
public:
    InputPull(decode::Walker& walker, const ReadSource& read) : walker_(walker), read_(read) {}
    decode::Bytes next() override {
        const decode::Bytes block = read_.next();
        walker_.inputRead(block.size());
        return block;
    }

private:
    decode::Walker& walker_;
    decode::SourcePull read_;
};

}  // namespace

LookInsideOutcome LookInside(const LookInsideSource& source, bool plainToCaller, ScanSink& report,
                             const LookInsideLimits& limits) {
    // The walker is built first because `bytes` keeps a reference to it.
    decode::Walker walker(report, limits, source.size, decode::Formats(), source.decodedRange);
    InputPull bytes(walker, source.read);
    LookInsideOutcome outcome;
    outcome.plain = walker.walk(decode::Source{bytes, &source.seek, source.descriptor}, plainToCaller);
    // Read after the walk, so that the count covers what the walk scanned.
    outcome.ats = walker.ats();
    return outcome;
}

}  // namespace quillmark
