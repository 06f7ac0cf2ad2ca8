// rpm packages: their lead and headers read here, their payload walked as
// any stream is.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/decode/formats/Scans.h"
#include "engine/decode/walk/Numbers.h"
#include "engine/scan/AddressRule.h"

namespace quillmark::decode {

namespace {

// An rpm package's headers after its 96-byte lead: a signature header
// padded to 8 bytes, then the main header; its payload follows them.
constexpr std::size_t kRpmLead = 96;
constexpr std::string_view kRpmHeaderMagic("\x8e\xad\xe8\x01", 4);
// Headers past this are not read: rpm itself refuses them.
constexpr std::uint64_t kLargestRpmHeaders = 256 << 20;

// Bytes already read, then the rest of a source.
class ThenPull final : public Pull {
public:
    ThenPull(Bytes first, Pull& rest) : first_(first), rest_(rest) {}
    Bytes next() override { return first_.empty() ? rest_.next() : std::exchange(first_, Bytes()); }

private:
    Bytes first_;
    Pull& rest_;
};

}  // namespace

// An rpm package: its lead and headers are its own bytes; its payload (a
// cpio archive, mostly compressed) is walked a level deeper under the
// package's name, so what follows the payload or fails in it is read as any
// stream's would be.
void ScanRpm(Walker& walker, PeekedPull& bytes, const std::string& member, unsigned depth) {
    std::vector<std::uint8_t> head;
    const auto readTo = [&](std::uint64_t length) {
        while (head.size() < length) {
            const Bytes block = bytes.next();
            if (block.empty()) return false;
            head.insert(head.end(), block.begin(), block.end());
        }
        return true;
    };
    const auto headerEnd = [&](std::uint64_t at) -> std::optional<std::uint64_t> {
        if (at > kLargestRpmHeaders || !readTo(at + 16) ||
            !std::equal(kRpmHeaderMagic.begin(), kRpmHeaderMagic.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                        [](char expected, std::uint8_t byte) { return byte == static_cast<std::uint8_t>(expected); }))
            return std::nullopt;
        const std::uint64_t end =
            at + 16 + 16 * BigEndian<4>(head.data() + at + 8) + BigEndian<4>(head.data() + at + 12);
        if (end > kLargestRpmHeaders || !readTo(end)) return std::nullopt;
        return end;
    };
    std::optional<std::uint64_t> payload = headerEnd(kRpmLead);
    if (payload) payload = headerEnd((*payload + 7) & ~std::uint64_t{7});
    if (!payload) {
        walker.report().warning(member, "damaged rpm package: its headers could not be read", Notice::Damaged);
        ThenPull whole(head, bytes);
        walker.scanPlain(whole, member);
        return;
    }
    const auto headers = static_cast<std::size_t>(*payload);
    ThenPull rest(Bytes(head).subspan(headers), bytes);
    PeekedPull peeked(rest);
    // The headers are the package's own bytes, and so is an address that runs
    // on from them into the payload, which is read from its own start: they
    // are scanned with the payload's first reach, whose addresses are the
    // payload's.
    const Bytes reach = peeked.head().first(std::min(peeked.head().size(), 2 * kWideReach));
    RawCover own(walker.report(), member);
    own.take(Bytes(head).first(headers));
    own.decoded(headers, headers + reach.size());
    own.take(reach);
    walker.addAts(own.finish());
    walker.observeDeeper(depth + 1, headers);
    // The old lzma payloads have no signature of their own.
    const bool lzma = Classify(peeked.head()) == Kind::Plain && !peeked.head().empty() && peeked.head()[0] == 0x5d;
    // The payload is a level of its own, so that a payload that is an rpm
    // package again stops at the depth limit.
    if (lzma)
        ScanArchive(walker, peeked, nullptr, member, depth + 1, true);
    else
        walker.walkSource(Source{peeked}, member, depth + 1, false);
}

}  // namespace quillmark::decode
