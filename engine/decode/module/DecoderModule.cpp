// The decoding module: LookInside behind the C interface of DecoderApi.h.

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "engine/decode/LookInside.h"
#include "engine/decode/module/DecoderApi.h"
#include "engine/decode/module/DecoderEntry.h"
#include "engine/io/StreamError.h"
#include "platform/ModuleExport.h"
#include "platform/TempFile.h"

namespace {

// Unwinds to the entry point with the status to return.
struct Abandon {
    int status;
};

// Hands each finding to the program's C callbacks as pointer and length. A nonzero answer becomes
// an Abandon thrown through LookInside, which the entry point turns back into a status.
class CallbackSink final : public quillmark::ScanSink {
public:
    explicit CallbackSink(const QuillmarkDecoderInput& input) : input_(input) {}
    void address(std::string_view place, std::string_view text, std::uint64_t offset) override {
        if (input_.address(input_.context, place.data(), place.size(), text.data(), text.size(), offset) != 0)
            throw Abandon{QUILLMARK_DECODER_STOPPED};
    }
    void warning(std::string_view place, const std::string& reason, quillmark::Notice notice) override {
        // Every notice other than Damaged is passed on as 0.
        const int damaged = notice == quillmark::Notice::Damaged ? 1 : 0;
        if (input_.warning(input_.context, place.data(), place.size(), reason.data(), reason.size(), damaged) != 0)
            throw Abandon{QUILLMARK_DECODER_STOPPED};
    }
    bool wantsWholeLocalParts() const override { return input_.wholeLocalParts != 0; }

private:
    // Held by reference, so the input must outlive the sink; the entry point keeps both within one
    // call.
    const QuillmarkDecoderInput& input_;
};

// Writes nothing without a buffer; a zero size has to return early because `messageSize - 1` would
// wrap around. With 512 bytes, at most 511 of the text are copied and the NUL follows.
void copyMessage(std::string_view text, char* message, std::size_t messageSize) {
    if (message == nullptr || messageSize == 0) return;
    const std::size_t length = std::min(text.size(), messageSize - 1);
    std::memcpy(message, text.data(), length);
    message[length] = '\0';
}

}  // namespace

QUILLMARK_MODULE_EXPORT int quillmark_decoder_version(void) { return QUILLMARK_DECODER_VERSION; }

// The worker calls this after its warm-up inputs and before it confines itself, passing the
// descriptor on to the confinement.
QUILLMARK_MODULE_EXPORT int quillmark_decoder_hold_temp_folder(void) { return quillmark::HoldTempFolder(); }

QUILLMARK_MODULE_EXPORT int quillmark_decoder_look_inside(const QuillmarkDecoderInput* input,
                                                          QuillmarkDecoderOutcome* outcome, char* message,
                                                          std::size_t messageSize) {
    try {
        quillmark::LookInsideSource source;
        source.read = [input](std::uint8_t* into, std::size_t max) {
            const std::int64_t got = input->read(input->context, into, max);
            // Checked before the cast, which would turn -1 into a huge byte count.
            if (got < 0) throw Abandon{QUILLMARK_DECODER_READ_FAILED};
            return static_cast<std::size_t>(got);
        };
        // Left unset when there is no callback, since a wrapper would look callable and then call
        // a null pointer.
        if (input->seek != nullptr)
            source.seek = [input](std::int64_t offset, int whence) {
                return input->seek(input->context, offset, whence);
            };
        source.size = input->size;
        source.descriptor = input->descriptor;
        CallbackSink sink(*input);
        // The order matters: the last two are both 64-bit, so swapping them would still compile.
        const quillmark::LookInsideLimits limits{input->depth, input->maxDecoded, input->maxRatio};
        const quillmark::LookInsideOutcome found =
            quillmark::LookInside(source, input->plainToCaller != 0, sink, limits);
        // Reached only when the walk completes; after a failure the outcome keeps what the caller
        // put there, which the worker zeroes first.
        outcome->plain = found.plain ? 1 : 0;
        outcome->ats = found.ats;
        return QUILLMARK_DECODER_OK;
    } catch (const Abandon& abandon) {
        copyMessage(abandon.status == QUILLMARK_DECODER_STOPPED ? "stopped" : "read failed", message, messageSize);
        return abandon.status;
    } catch (const std::bad_alloc&) {
        // This handler must precede the one for std::exception, a base of bad_alloc, or the status
        // would be the general failure.
        copyMessage("out of memory", message, messageSize);
        return QUILLMARK_DECODER_OUT_OF_MEMORY;
    } catch (const quillmark::StreamError& error) {
        const std::string reason = error.reason().empty() ? error.what() : error.what() + (": " + error.reason());
        copyMessage(reason, message, messageSize);
        return QUILLMARK_DECODER_FAILED;
    } catch (const std::exception& error) {
        copyMessage(error.what(), message, messageSize);
        return QUILLMARK_DECODER_FAILED;
    } catch (...) {
        copyMessage("unknown error", message, messageSize);
        return QUILLMARK_DECODER_FAILED;
    }
}
