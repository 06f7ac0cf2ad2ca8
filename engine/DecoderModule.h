#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "engine/decode/LookInside.h"
#include "engine/decode/module/DecoderApi.h"
#include "engine/files/FileScan.h"

namespace quillmark {

// The decoding module, loaded only when a file is not plain, so that its
// libraries (libarchive, GMime, Poppler and what they bring) add nothing to
// the start of the window, of any other run, or of a run over plain files.
class DecoderModule {
public:
    // The module `stem` (as LoadModuleSymbol names it), loaded at its first use.
    explicit DecoderModule(std::string stem) : stem_(std::move(stem)) {}
    // A module whose entry point is already at hand.
    explicit DecoderModule(QuillmarkDecoderLookInside entry) : lookInside_(entry) {}

    // Loads the module the first time; raises StreamError with the reason
    // when it can't be loaded or is of another version.
    QuillmarkDecoderLookInside lookInside() const;

private:
    std::string stem_;
    mutable std::once_flag loaded_;
    mutable QuillmarkDecoderLookInside lookInside_ = nullptr;
    mutable std::string failure_;
};

// Looks inside inputs through the module, for ScanInputFile. Errors the
// module reports, and those of the program's own callbacks (an output that
// stopped, memory), are raised again on this side.
class ModuleDecoder final : public InputDecoder {
public:
    // With `plainToCaller`, a regular file's plain bytes are left to the
    // caller; `afterRead`, when given, is told the bytes read so far.
    ModuleDecoder(const DecoderModule& module, const LookInsideLimits& limits, bool plainToCaller = true,
                  std::function<void(std::uint64_t)> afterRead = {})
        : module_(module), limits_(limits), plainToCaller_(plainToCaller), afterRead_(std::move(afterRead)) {}
    bool lookInside(const InputFile& input, const std::string& name, ScanSink& sink, std::uint64_t& ats) override;

private:
    const DecoderModule& module_;
    LookInsideLimits limits_;
    bool plainToCaller_;
    std::function<void(std::uint64_t)> afterRead_;
};

// Whether a seekable input is plain by its head, which leaves it to the
// caller's own scan without the module; rewinds it. Raises StreamError.
bool PlainByItsHead(const InputFile& input, const std::string& name);

// The decoding module of this program.
const DecoderModule& TheDecoderModule();

}  // namespace quillmark
