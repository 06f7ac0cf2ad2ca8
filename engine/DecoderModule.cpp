/*
 * Hands an input to the decoding module through a struct of plain function pointers, and turns its
 * answer back into a return value or an exception. The callbacks reach the input, the sink and the
 * progress function through a context on the stack of lookInside, so they are valid only during
 * that call. An exception from a read or from the sink is held in that context until the module
 * has returned, then raised again. The module is loaded at first need, and the outcome of loading
 * is kept for later calls.
 */
#include "engine/DecoderModule.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "platform/Files.h"

#include "engine/decode/Container.h"
#include "engine/io/ModuleLoader.h"
#include "engine/io/StreamError.h"

namespace quillmark {

namespace {

// What the module's callbacks reach: the input, the sink, and the first
// error raised on this side, carried across the module to be raised again.
struct CallContext {
    const InputFile& input;
    ScanSink& sink;
    const std::function<void(std::uint64_t)>& afterRead;
    std::uint64_t read = 0;
    std::exception_ptr error;
};

// Catches everything, so that no exception unwinds through the module's frames; the callback sees
// 1 after one, 0 otherwise.
template <class Call>
int guarded(void* context, Call&& call) {
    auto& self = *static_cast<CallContext*>(context);
    try {
        call(self);
        return 0;
    } catch (...) {
        self.error = std::current_exception();
        return 1;
    }
}

}  // namespace

// Threads that arrive together wait in call_once for a single load. A load that failed is not
// tried again: later calls throw the same failure_.
QuillmarkDecoderLookInside DecoderModule::lookInside() const {
    if (stem_.empty()) return lookInside_;
    std::call_once(loaded_, [this] {
        std::string tried;
        // The version is checked before the entry point is even looked up, so one built for
        // another interface is not called.
        const auto version = reinterpret_cast<QuillmarkDecoderVersion>(
            LoadModuleSymbol(stem_.c_str(), QUILLMARK_DECODER_VERSION_SYMBOL, tried));
        if (version == nullptr) {
            failure_ = "the decoder " + tried + " could not be loaded";
        } else if (version() != QUILLMARK_DECODER_VERSION) {
            failure_ = "the decoder " + tried + " is of interface version " + std::to_string(version()) + ", not " +
                       std::to_string(QUILLMARK_DECODER_VERSION);
        } else {
            lookInside_ = reinterpret_cast<QuillmarkDecoderLookInside>(
                LoadModuleSymbol(stem_.c_str(), QUILLMARK_DECODER_LOOK_INSIDE_SYMBOL, tried));
            if (lookInside_ == nullptr) failure_ = "the decoder " + tried + " could not be loaded";
        }
    });
    if (lookInside_ == nullptr) throw StreamError(failure_);
    return lookInside_;
}

bool PlainByItsHead(const InputFile& input, const std::string& name) {
    std::vector<std::uint8_t> head(decode::kHeadBytes);
    // A failed read gives a negative count and so the answer false, which leaves the input to the
    // decoder. The rewind below is done in either case.
    const std::int64_t got = ReadFileAt(input.descriptor(), 0, head.data(), head.size());
    // Windows moves the file's position as it reads at an offset.
    if (input.seek(0, SEEK_SET) != 0) throw StreamError::FromSystem(name, errno);
    return got >= 0 && decode::ScannedAsItIs({head.data(), static_cast<std::size_t>(got)});
}

bool ModuleDecoder::lookInside(const InputFile& input, const std::string& name, ScanSink& sink, std::uint64_t& ats) {
    CallContext context{input, sink, afterRead_, 0, nullptr};
    QuillmarkDecoderInput call{};
    call.context = &context;
    call.size = input.size();
    // Standard input is read from where it stands: no seeking, and no going back to hand plain bytes over.
    const bool seekable = input.regular() && !input.standardInput();
    call.plainToCaller = plainToCaller_ && seekable ? 1 : 0;
    // Plain bytes are told from their head here, without the module.
    if (call.plainToCaller != 0 && PlainByItsHead(input, name)) return true;
    // An input that can't seek gets -1 here and, since call starts zeroed, a null seek callback.
    call.descriptor = seekable ? input.descriptor() : -1;
    call.depth = limits_.depth;
    call.maxDecoded = limits_.decodedBytes;
    call.maxRatio = limits_.ratio;
    call.wholeLocalParts = sink.wantsWholeLocalParts() ? 1 : 0;
    call.read = [](void* self, std::uint8_t* into, std::size_t max) -> std::int64_t {
        // Stays -1 when input.read throws, so the module sees a failed read while the exception
        // waits in the context.
        std::int64_t got = -1;
        guarded(self, [&](CallContext& c) {
            got = static_cast<std::int64_t>(c.input.read(into, max));
            c.read += static_cast<std::uint64_t>(got);
            if (c.afterRead) c.afterRead(c.read);
        });
        return got;
    };
    if (seekable)
        call.seek = [](void* self, std::int64_t offset, int whence) {
            auto& c = *static_cast<CallContext*>(self);
            const std::int64_t at = c.input.seek(offset, whence);
            // The count follows the position: after a seek to 100, a read of 50 bytes tells
            // afterRead 150.
            if (at >= 0) c.read = static_cast<std::uint64_t>(at);
            return at;
        };
    call.address = [](void* self, const char* place, std::size_t placeLength, const char* text, std::size_t length,
                      std::uint64_t offset) {
        return guarded(self, [&](CallContext& c) { c.sink.address({place, placeLength}, {text, length}, offset); });
    };
    call.warning = [](void* self, const char* place, std::size_t placeLength, const char* reason,
                      std::size_t reasonLength, int damaged) {
        return guarded(self, [&](CallContext& c) {
            c.sink.warning({place, placeLength}, std::string(reason, reasonLength),
                           damaged != 0 ? Notice::Damaged : Notice::Skipped);
        });
    };
    QuillmarkDecoderOutcome outcome{};
    char message[512] = "";
    const int status = module_.lookInside()(&call, &outcome, message, sizeof message);
    // Checked before the status, since a callback that failed may be why the module stopped; the
    // caller then gets the original exception, not a StreamError made from the module's message.
    if (context.error) std::rethrow_exception(context.error);
    if (status == QUILLMARK_DECODER_OUT_OF_MEMORY) throw std::bad_alloc();
    if (status != QUILLMARK_DECODER_OK) throw StreamError(name, message);
    // Added to the caller's running total, and only after success: a call that throws leaves ats
    // as it was.
    ats += outcome.ats;
    if (outcome.plain == 0) return false;
    // The plain bytes are scanned from the start by the caller.
    if (input.seek(0, SEEK_SET) != 0) throw StreamError::FromSystem(name, errno);
    return true;
}

const DecoderModule& TheDecoderModule() {
    // Built at the first call, which C++ makes safe between threads; the module itself is loaded
    // only when its lookInside() is called.
    static const DecoderModule module("quillmark-decode");
    return module;
}

}  // namespace quillmark
