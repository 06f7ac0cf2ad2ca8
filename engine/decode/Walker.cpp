/*
 * Tells from a source's head what it holds and scans it as PDF, mail, archive or plain text. Depth
 * bounds nesting, and one running total of decoded bytes bounds expansion. Passing a byte limit
 * throws Stopped, which walk turns into a warning.
 */
#include "engine/decode/Walker.h"

#include "engine/scan/BufferedScan.h"

namespace quillmark::decode {

std::string JoinPlace(const std::string& member, std::string_view name) {
    return member.empty() ? std::string(name) : member + "!" + std::string(name);
}

bool Walker::walk(Pull& source, const SeekSource* seek, bool plainToCaller) {
    try {
        return walkSource(source, seek, std::string(), 0, plainToCaller);
    } catch (const Stopped&) {
        report_.warning({}, stopReason_);
        return false;
    }
}

void Walker::decoded(std::size_t length) {
    decoded_ += length;
    if (decoded_ > limits_.decodedBytes)
        stop("decoding stopped after " + std::to_string(limits_.decodedBytes) + " decoded bytes");
    // The division drops the remainder: above the floor, with a limit of 100 and a 10-byte source,
    // 1,009 bytes pass and 1,010 stop.
    if (decoded_ > kRatioFloor && decoded_ / sourceSize_ > limits_.ratio)
        stop("decoding stopped: the contents expand more than " + std::to_string(limits_.ratio) + " times");
}

void Walker::stop(std::string reason) {
    // Kept here for walk to report, since Stopped is thrown without it.
    stopReason_ = std::move(reason);
    throw Stopped{};
}

bool Walker::walkSource(Pull& source, const SeekSource* seek, const std::string& member, unsigned depth,
                        bool plainToCaller) {
    PeekedPull peeked(source);
    const Kind kind = Classify(peeked.head());
    if (kind == Kind::Pdf) return scanPdf(peeked, member), false;
    // Mail at the depth limit falls through to scanDeepest; PDF and plain text are taken at any
    // depth.
    if (kind == Kind::Mail && depth < limits_.depth) {
        scanMail(peeked, member, depth);
        return false;
    }
    if (kind == Kind::Plain) {
        // True tells the caller that the text is still unscanned.
        if (plainToCaller) return true;
        scanPlain(peeked, member);
        return false;
    }
    if (depth >= limits_.depth) return scanDeepest(peeked, member), false;
    scanArchive(peeked, seek, kind, member, depth);
    return false;
}

void Walker::scanDeepest(Pull& bytes, const std::string& member) {
    report_.warning(member, "nested deeper than " + std::to_string(limits_.depth) + " levels: scanned as it is");
    scanPlain(bytes, member);
}

void Walker::scanPlain(Pull& bytes, const std::string& member) {
    BufferedScan scan(report_, member, true);
    for (Bytes block = bytes.next(); !block.empty(); block = bytes.next()) scan.push(block.data(), block.size());
    scan.finish();
    ats_ += scan.ats();
}

}  // namespace quillmark::decode
