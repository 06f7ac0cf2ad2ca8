// Mail files, walked with GMime (MailParts.cpp).

#include "engine/decode/MailParts.h"
#include "engine/decode/Walker.h"
#include "engine/scan/BufferedScan.h"

namespace quillmark::decode {

// Each message's headers are scanned as the file's own bytes, each part's
// content decoded and looked inside as "part-N".
void Walker::scanMail(PeekedPull& bytes, const std::string& member, unsigned depth) {
    const bool mbox = HoldsAt(bytes.head(), 0, "From ");
    FilePull mail = Spool(bytes);
    std::size_t parts = 0;
    ForEachMailPart(
        mail.file(), mbox,
        [&](std::string_view headers, std::uint64_t offset) {
            ShiftedSink shifted(report_, [offset](std::uint64_t at) { return offset + at; });
            BufferedScan scan(shifted, member, true);
            scan.push(reinterpret_cast<const std::uint8_t*>(headers.data()), headers.size());
            scan.finish();
            ats_ += scan.ats();
        },
        [&](std::FILE* decoded) {
            FilePull content(decoded, false);
            CountedPull counted(*this, content);
            walkSource(counted, nullptr, JoinPlace(member, "part-" + std::to_string(++parts)), depth + 1, false);
        });
}

}  // namespace quillmark::decode
