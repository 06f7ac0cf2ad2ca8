// Mail files, parsed with GMime (MailParts.cpp) where they lie.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "engine/decode/MailParts.h"
#include "engine/decode/RawCover.h"
#include "engine/decode/Walker.h"
#include "engine/io/StreamError.h"
#include "platform/Files.h"

namespace quillmark::decode {

// Each leaf part's content is decoded and looked inside as "part-N"; the
// rest of the file (envelopes, headers, preambles, epilogues, the parts'
// own headers, what GMime does not take for a part) is scanned as itself.
void Walker::scanMail(PeekedPull& bytes, int descriptor, const std::string& member, unsigned depth) {
    const bool mbox = HoldsAt(bytes.head(), 0, "From ");
    // A mail file that is a member is copied out first, counted as decoded.
    std::optional<FilePull> spooled;
    if (descriptor < 0) {
        CountedPull counted(*this, bytes);
        spooled.emplace(Spool(counted));
        std::fflush(spooled->file());
        descriptor = fileno(spooled->file());
    }
    RawCover cover(report_, member);
    std::vector<std::uint8_t> block(256 << 10);
    std::uint64_t rawAt = 0;
    const auto rawTo = [&](std::uint64_t end) {
        while (rawAt < end) {
            const std::int64_t got =
                ReadFileAt(descriptor, rawAt, block.data(),
                           static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - rawAt)));
            if (got < 0) throw StreamError(member.empty() ? "the input" : member, std::strerror(errno));
            if (got == 0) break;
            cover.take({block.data(), static_cast<std::size_t>(got)});
            rawAt += static_cast<std::uint64_t>(got);
        }
        cover.settle(rawAt);
    };
    MailFile mail(descriptor, mbox);
    std::size_t parts = 0;
    while (mail.next()) {
        for (const MailFile::Leaf& leaf : mail.leaves()) cover.decoded(leaf.begin, leaf.end);
        rawTo(mail.end());
        cover.judgeSettled();
        for (std::size_t i = 0; i < mail.leaves().size(); ++i) {
            const std::unique_ptr<Pull> content = mail.content(i);
            CountedPull counted(*this, *content);
            walkMember(counted, JoinPlace(member, "part-" + std::to_string(++parts)), depth);
        }
    }
    rawTo(std::numeric_limits<std::uint64_t>::max());
    ats_ += cover.finish();
}

}  // namespace quillmark::decode
