// A decoding module for the tests, loaded by the decoder worker as the real
// one is: it reads its input, reports an address it "found", and then does
// what a marker in the input asks: crash, hang, allocate without end, end
// the process, or try ways out of its confinement. Without a marker it answers normally.

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/decode/module/DecoderApi.h"
#include "platform/ModuleExport.h"
#include "tests/support/HostileEscape.h"

namespace {

std::string ReadAll(const QuillmarkDecoderInput& input) {
    std::string bytes;
    char piece[4096];
    for (;;) {
        const std::int64_t got = input.read(input.context, reinterpret_cast<std::uint8_t*>(piece), sizeof piece);
        if (got <= 0) return bytes;
        bytes.append(piece, static_cast<std::size_t>(got));
    }
}

// Touches memory until there is no more, or 16 GiB when nothing limits it.
bool Hog() {
    std::vector<void*> blocks;
    constexpr std::size_t kBlock = 64 << 20;
    for (int i = 0; i < 256; ++i) {
        void* block = std::malloc(kBlock);
        if (block == nullptr) return true;
        std::memset(block, 1, kBlock);
        blocks.push_back(block);
    }
    return false;
}

}  // namespace

QUILLMARK_MODULE_EXPORT int quillmark_decoder_version(void) { return QUILLMARK_DECODER_VERSION; }

QUILLMARK_MODULE_EXPORT int quillmark_decoder_look_inside(const QuillmarkDecoderInput* input,
                                                          QuillmarkDecoderOutcome* outcome, char*, std::size_t) {
    const std::string bytes = ReadAll(*input);
    const std::string_view text = bytes;
    static const char found[64] = "inside@example.org";
    if (input->address(input->context, "inner.txt", 9, found, std::strlen(found), 0) != 0)
        return QUILLMARK_DECODER_STOPPED;
    if (text.find("HOSTILE-CRASH") != std::string_view::npos) {
        // A write through a null pointer, as a decoder's fault would make it.
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (text.find("HOSTILE-EXIT") != std::string_view::npos) std::_Exit(3);
    if (text.find("HOSTILE-HANG") != std::string_view::npos)
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (text.find("HOSTILE-HOG") != std::string_view::npos && Hog()) return QUILLMARK_DECODER_OUT_OF_MEMORY;
    if (text.find("HOSTILE-ESCAPE") != std::string_view::npos) {
        // Each way out that works is reported as an address.
        for (const char* escaped : WaysOut()) input->address(input->context, "", 0, escaped, std::strlen(escaped), 0);
    }
    outcome->ats = 1;
    return QUILLMARK_DECODER_OK;
}
