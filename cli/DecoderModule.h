#pragma once

#include <cstdint>
#include <string>

#include "engine/decode/DecoderApi.h"
#include "engine/decode/LookInside.h"
#include "engine/files/FileScan.h"

namespace quillmark::cli {

// The decoding module, loaded for -z only, so that its libraries (libarchive,
// GMime and what they bring) add nothing to the start of every other run.
class DecoderModule {
public:
    // Loads `fileName` (a module stem, as LoadModule takes it); raises
    // StreamError with the reason when it can't be loaded or is of another version.
    DecoderModule(const std::string& fileName, const LookInsideLimits& limits);
    // A module whose entry point is already at hand.
    DecoderModule(QuillmarkDecoderLookInside entry, const LookInsideLimits& limits)
        : lookInside_(entry), limits_(limits) {}

    QuillmarkDecoderLookInside lookInside() const noexcept { return lookInside_; }
    const LookInsideLimits& limits() const noexcept { return limits_; }

private:
    QuillmarkDecoderLookInside lookInside_ = nullptr;
    LookInsideLimits limits_;
};

// Looks inside inputs through the module, for ScanInputFile. Errors the
// module reports, and those of the program's own callbacks (an output that
// stopped, memory), are raised again on this side.
class ModuleDecoder final : public InputDecoder {
public:
    explicit ModuleDecoder(const DecoderModule& module) : module_(module) {}
    bool lookInside(const InputFile& input, const std::string& name, ScanSink& sink, std::uint64_t& ats) override;

private:
    const DecoderModule& module_;
};

}  // namespace quillmark::cli
