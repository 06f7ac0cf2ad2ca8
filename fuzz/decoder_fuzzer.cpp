// Feeds arbitrary bytes to the decoding walk, whole and in pieces the
// input's first byte sizes, within small limits: no crash, no unbounded
// memory, every address it reports is one the window rule keeps, and text
// that follows the input is found unless the walk told of damage or a limit.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/decode/LookInside.h"
#include "engine/io/MemoryStream.h"
#include "engine/scan/AddressRule.h"

namespace {

constexpr std::string_view kTail = "\n tail.check@example.com \n";

class Check final : public quillmark::ScanSink {
public:
    void address(std::string_view, std::string_view address, std::uint64_t) override {
        // The driver promises kCopyPiece readable bytes past each address.
        const volatile char last = address.data()[address.size() + quillmark::kCopyPiece - 1];
        (void)last;
        if (address.size() <= quillmark::kShortestRejected) std::abort();
        const std::size_t at = address.find('@');
        if (at == std::string_view::npos || at == 0) std::abort();
        for (const char c : address)
            if (c != '@' && !quillmark::isAddressByte(static_cast<std::uint8_t>(c))) std::abort();
        tailFound = tailFound || address == kTail.substr(2, kTail.size() - 4);
    }
    void warning(std::string_view, const std::string&, quillmark::Notice) override { warned = true; }

    bool warned = false;
    bool tailFound = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
    using namespace quillmark;
    std::string bytes(reinterpret_cast<const char*>(input), inputSize);
    bytes += kTail;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    LookInsideLimits limits;
    limits.depth = 4;
    limits.decodedBytes = 8 << 20;
    limits.ratio = 1000;
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 200;
    for (const std::size_t readSize : {size + 1, piece}) {
        std::size_t at = 0;
        LookInsideSource source;
        source.read = [&](std::uint8_t* into, std::size_t max) {
            const std::size_t n = std::min({max, readSize, size - at});
            std::memcpy(into, data + at, n);
            at += n;
            return n;
        };
        source.size = size;
        Check check;
        try {
            LookInside(source, false, check, limits);
        } catch (const StreamError&) {
            // A temporary file could not be made: the walk reports, it does not crash.
            continue;
        }
        if (!check.warned && !check.tailFound) std::abort();
    }
    return 0;
}
