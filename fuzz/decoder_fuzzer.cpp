// Feeds arbitrary bytes to the decoding walk, whole and in pieces the
// input's first byte sizes, within small limits: no crash, no unbounded
// memory, and every address it reports is one the window rule keeps.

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
    }
    void warning(std::string_view, const std::string&, Notice) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmark;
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
        }
    }
    return 0;
}
