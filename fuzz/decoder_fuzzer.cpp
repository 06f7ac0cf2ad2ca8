// Feeds arbitrary bytes to the decoding walk, whole and in pieces the
// input's first byte sizes, within small limits: no crash, no unbounded
// memory, every address it reports is one the window rule keeps, text that
// follows the input is found unless the walk told of damage or a limit, and
// never less than the plain scan: each address the plain scan finds is
// reported, unless it lies whole in a range the outermost container
// declared decoded (then what the range decoded to was scanned instead). No
// byte counts twice: a range declared behind bytes already judged is an
// assertion in this build.
// Every finding also crosses the decoder worker's frames and must come out
// as it went in; the input itself, read as a worker's answer, is taken apart
// frame by frame without reading past what it holds.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/decode/LookInside.h"
#include "engine/decode/module/WorkerProtocol.h"
#include "engine/io/MemoryStream.h"
#include "engine/scan/AddressRule.h"
#include "engine/scan/BufferedScan.h"

namespace {

constexpr std::string_view kTail = "\n tail.check@example.com \n";

// Sends a finding through a worker's frames; what comes out must be what went in.
void CrossTheWorkerBoundary(quillmark::worker::FrameWriter& out, std::string_view place, std::string_view text,
                            std::uint64_t offset, bool address) {
    using namespace quillmark::worker;
    if (address) {
        out.address(place, text, offset);
    } else {
        out.warning(place, text, false);
    }
    FrameReader in;
    in.add(out.bytes.data(), out.bytes.size());
    out.bytes.clear();
    bool broken = false;
    const auto frame = in.next(broken);
    if (!frame || broken || frame->kind != (address ? Frame::Address : Frame::Warning)) std::abort();
    const std::optional<Placed> got = ReadPlaced(*frame);
    if (!got || got->place != place || got->text != text || (address && got->offset != offset)) std::abort();
}

// Takes arbitrary bytes apart as a worker's answer would be.
void ReadAsAnAnswer(const std::uint8_t* input, std::size_t size) {
    using namespace quillmark::worker;
    FrameReader in;
    in.add(reinterpret_cast<const char*>(input), size);
    bool broken = false;
    while (const auto frame = in.next(broken)) {
        const std::optional<Placed> placed = ReadPlaced(*frame);
        if (placed && placed->text.data() + placed->text.size() > frame->payload.data() + frame->payload.size())
            std::abort();
    }
}

// What the plain scan finds, with offsets.
class Plain final : public quillmark::ScanSink {
public:
    void address(std::string_view, std::string_view text, std::uint64_t offset) override {
        found.push_back({std::string(text), offset});
    }
    void warning(std::string_view, const std::string&, quillmark::Notice) override {}
    std::vector<std::pair<std::string, std::uint64_t>> found;
};

class Check final : public quillmark::ScanSink {
public:
    void address(std::string_view place, std::string_view address, std::uint64_t offset) override {
        CrossTheWorkerBoundary(frames_, place, address, offset, true);
        // The driver promises kCopyPiece readable bytes past each address.
        const volatile char last = address.data()[address.size() + quillmark::kCopyPiece - 1];
        (void)last;
        if (address.size() <= quillmark::kShortestRejected) std::abort();
        const std::size_t at = address.find('@');
        if (at == std::string_view::npos || at == 0) std::abort();
        for (const char c : address)
            if (c != '@' && !quillmark::isAddressByte(static_cast<std::uint8_t>(c))) std::abort();
        tailFound = tailFound || address == kTail.substr(2, kTail.size() - 4);
        ++reported[std::string(address)];
    }
    void warning(std::string_view place, const std::string& reason, quillmark::Notice) override {
        CrossTheWorkerBoundary(frames_, place, reason, 0, false);
        warned = true;
    }

    bool warned = false;
    bool tailFound = false;
    std::map<std::string, std::size_t> reported;
    std::map<std::uint64_t, std::uint64_t> decoded;  // ranges of the input, begin -> end, merged

private:
    quillmark::worker::FrameWriter frames_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
    using namespace quillmark;
    ReadAsAnAnswer(input, inputSize);
    std::string bytes(reinterpret_cast<const char*>(input), inputSize);
    bytes += kTail;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    LookInsideLimits limits;
    limits.depth = 4;
    limits.decodedBytes = 8 << 20;
    limits.ratio = 1000;
    Plain plain;
    quillmark::BufferedScan plainScan(plain);
    plainScan.push(data, size);
    plainScan.finish();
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
        source.decodedRange = [&](std::uint64_t begin, std::uint64_t end) {
            auto next = check.decoded.upper_bound(begin);
            if (next != check.decoded.begin() && std::prev(next)->second >= begin) {
                --next;
                begin = next->first;
                end = std::max(end, next->second);
                next = check.decoded.erase(next);
            }
            while (next != check.decoded.end() && next->first <= end) {
                end = std::max(end, next->second);
                next = check.decoded.erase(next);
            }
            check.decoded[begin] = end;
        };
        try {
            LookInside(source, false, check, limits);
        } catch (const StreamError&) {
            // A temporary file could not be made: the walk reports, it does not crash.
            continue;
        }
        if (!check.warned && !check.tailFound) std::abort();
        for (const auto& [text, offset] : plain.found) {
            auto range = check.decoded.upper_bound(offset);
            if (range != check.decoded.begin() && offset + text.size() <= std::prev(range)->second) continue;
            auto found = check.reported.find(text);
            if (found == check.reported.end() || found->second == 0) std::abort();
            --found->second;
        }
    }
    return 0;
}
