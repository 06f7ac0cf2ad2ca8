/*
 * Gives a source to the first format that bids on its head; formats call back to walk their
 * members a level deeper, so walkSource recurses through them. Decoded bytes are counted on the
 * way, and passing a limit leads to Stopped, which levels catch to scan what they have left and
 * rethrow, until walk turns it into a warning.
 */
#include "engine/decode/walk/Walker.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/scan/BufferedScan.h"
#include "platform/Files.h"

namespace quillmark::decode {

std::string JoinPlace(const std::string& member, std::string_view name) {
    return member.empty() ? std::string(name) : member + "!" + std::string(name);
}

bool Walker::walk(const Source& source, bool plainToCaller) {
    try {
        return walkSource(source, std::string(), 0, plainToCaller);
    } catch (const Stopped&) {
        report_.warning({}, stopReason_, Notice::Skipped);
        return false;
    }
}

void Walker::decoded(std::size_t length) {
    // Once Stopped was thrown, counting does nothing, so scans made while unwinding can't throw it
    // again.
    if (stopped_) return;
    // The block that passes a limit is still scanned; decoding stops at the next.
    if (!stopReason_.empty()) {
        stopped_ = true;
        throw Stopped{};
    }
    decoded_ += length;
    // At least 1, so the division below is defined. With a ratio of 100 and 1,000 input bytes,
    // 100,999 decoded bytes give 100 and pass; 101,000 give 101 and, if above ratioFloor, set the
    // reason.
    const std::uint64_t input = std::max<std::uint64_t>({sourceSize_, inputRead_, 1});
    if (decoded_ > limits_.decodedBytes)
        stopReason_ = "decoding stopped after " + std::to_string(limits_.decodedBytes) + " decoded bytes";
    else if (decoded_ > limits_.ratioFloor && decoded_ / input > limits_.ratio)
        stopReason_ = "decoding stopped: the contents expand more than " + std::to_string(limits_.ratio) + " times";
}

bool Walker::walkSource(const Source& source, const std::string& member, unsigned depth, bool plainToCaller) {
    PeekedPull peeked(source.bytes);
    const Head head{peeked.head(), Classify(peeked.head())};
    const auto format =
        std::find_if(formats_.begin(), formats_.end(), [&](const Format& bidder) { return bidder.bid(head, source); });
    if (format == formats_.end()) {
        // True leaves the scan to the caller, though the head was already drawn from source.bytes.
        if (plainToCaller) return true;
        scanPlain(peeked, member);
    } else if (format->container && depth >= limits_.depth) {
        // The outermost source has depth 0, so a limit of 3 opens containers at 0 to 2; formats
        // that aren't containers scan at any depth.
        scanDeepest(peeked, member);
    } else {
        format->scan(*this, Input{peeked, source, member, depth});
    }
    return false;
}

RawCover::Observer Walker::observer(unsigned depth) const {
    if (depth != observedDepth_ || !observer_) return {};
    // The base is copied: an observer handed out earlier keeps its offset when observeDeeper moves
    // the base.
    return
        [this, base = observedBase_](std::uint64_t begin, std::uint64_t end) { observer_(base + begin, base + end); };
}

FilePull Walker::spool(Pull& bytes, const std::string& member) {
    FilePull file = TemporaryFile();
    keepingTheRest([&] { SpoolInto(bytes, file); },
                   [&] {
                       std::rewind(file.file());
                       scanPlain(file, member);
                   });
    return file;
}

int Walker::fileOf(PeekedPull& bytes, int descriptor, const std::string& member, std::optional<FilePull>& spooled) {
    if (descriptor >= 0) return descriptor;
    spooled.emplace(spool(bytes, member));
    // Reads through the descriptor bypass stdio's buffer, so it must be written out first.
    std::fflush(spooled->file());
    return DescriptorOfStdioFile(spooled->file());
}

void Walker::scanDeepest(Pull& bytes, const std::string& member) {
    report_.warning(member, "nested deeper than " + std::to_string(limits_.depth) + " levels: scanned as it is",
                    Notice::Skipped);
    scanPlain(bytes, member);
}

void Walker::scanPlain(Pull& bytes, const std::string& member) {
    BufferedScan scan(report_, member, true);
    // Runs once on either path, so what was pushed before a limit is still reported and counted.
    const auto finish = [&] {
        scan.finish();
        ats_ += scan.ats();
    };
    keepingTheRest(
        [&] {
            for (Bytes block = bytes.next(); !block.empty(); block = bytes.next())
                scan.push(block.data(), block.size());
        },
        finish);
    finish();
}

}  // namespace quillmark::decode
