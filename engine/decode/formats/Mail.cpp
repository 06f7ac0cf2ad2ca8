// Mail files, parsed with GMime (MailParts.cpp) where they lie.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/decode/formats/MailParts.h"
#include "engine/decode/formats/Scans.h"
#include "engine/decode/walk/RawCover.h"
#include "engine/io/StreamError.h"
#include "platform/Files.h"

namespace quillmark::decode {

namespace {

// Whether every header block of a mail file ends within `limit` bytes: the
// message's, after each mbox "From " line, and after each line that starts
// with "--" (a part's, after its boundary). Reads the file once; it may
// take text that only looks like a boundary for one, never the other way.
bool HeaderBlocksWithin(int fd, std::uint64_t limit, std::vector<std::uint8_t>& block) {
    bool inHeader = true;
    std::uint64_t run = 0;        // bytes of the header block so far
    std::uint64_t lineBytes = 0;  // bytes of the current line so far
    std::string lineStart;        // its first bytes, enough to tell "From " or "--"
    for (std::uint64_t at = 0;;) {
        const std::int64_t got = ReadFileAt(fd, at, block.data(), block.size());
        if (got < 0) throw StreamError::FromSystem("the input", errno);
        if (got == 0) return true;
        at += static_cast<std::uint64_t>(got);
        const auto* cursor = block.data();
        const auto* end = block.data() + got;
        while (cursor < end) {
            const auto* newline =
                static_cast<const std::uint8_t*>(std::memchr(cursor, '\n', static_cast<std::size_t>(end - cursor)));
            const auto* lineEnd = newline != nullptr ? newline : end;
            const auto length = static_cast<std::size_t>(lineEnd - cursor);
            if (lineStart.size() < 5)
                lineStart.append(reinterpret_cast<const char*>(cursor), std::min(length, 5 - lineStart.size()));
            lineBytes += length;
            if (inHeader && run + lineBytes > limit) return false;
            cursor = lineEnd;
            if (newline == nullptr) break;
            ++cursor;
            const bool blank = lineBytes == 0 || (lineBytes == 1 && lineStart == "\r");
            if (inHeader) {
                run += lineBytes + 1;
                if (blank) inHeader = false;
            } else if (lineStart.starts_with("From ") || lineStart.starts_with("--")) {
                inHeader = true;
                run = 0;
            }
            lineBytes = 0;
            lineStart.clear();
        }
    }
}

}  // namespace

// Each leaf part's content is decoded and looked inside as "part-N"; the
// rest of the file (envelopes, headers, preambles, epilogues, the parts'
// own headers, what GMime does not take for a part) is scanned as itself.
void ScanMail(Walker& walker, const Input& input) {
    const std::string& member = input.member;
    const unsigned depth = input.depth;
    const bool mbox = HoldsAt(input.bytes.head(), 0, "From ");
    std::optional<FilePull> spooled;
    const int descriptor = walker.fileOf(input.bytes, input.source.descriptor, member, spooled);
    RawCover cover(walker.report(), member, RawCover::Ranges::AsRead, walker.observer(depth));
    std::vector<std::uint8_t> block(256 << 10);
    const bool parse = HeaderBlocksWithin(descriptor, walker.limits().mailHeaderBlock, block);
    std::uint64_t rawAt = 0;
    const auto rawTo = [&](std::uint64_t end) {
        if (end <= rawAt) return;
        FileRangePull own(descriptor, rawAt, end, PlaceOf(member));
        rawAt += cover.takeAll(own);
        cover.settle(rawAt);
    };
    if (!parse)
        walker.report().warning(member,
                                "mail headers longer than " + std::to_string(walker.limits().mailHeaderBlock) +
                                    " bytes: scanned as they are",
                                Notice::Skipped);
    const auto ownBytes = [&] {
        rawTo(std::numeric_limits<std::uint64_t>::max());
        walker.addAts(cover.finish());
    };
    MailFile mail(descriptor, mbox);
    std::size_t parts = 0;
    walker.keepingTheRest(
        [&] {
            while (parse && mail.next()) {
                // A part's bytes leave the file's own once it was walked whole:
                // a part a limit stops in, and those after it, are read as they lie.
                for (std::size_t i = 0; i < mail.leaves().size(); ++i) {
                    const MailFile::Leaf& leaf = mail.leaves()[i];
                    rawTo(leaf.begin);
                    cover.judgeSettled();
                    const std::unique_ptr<Pull> content = mail.content(i);
                    CountedPull counted(walker, *content);
                    walker.walkMember(counted, JoinPlace(member, "part-" + std::to_string(++parts)), depth);
                    cover.decoded(leaf.begin, leaf.end);
                }
                rawTo(mail.end());
            }
        },
        ownBytes);
    ownBytes();
}

}  // namespace quillmark::decode
