// A build without GMime (the Windows build): a mail file is scanned as it
// is, and the run says its parts were not decoded.
#include "engine/decode/Walker.h"

namespace quillmark::decode {

void Walker::scanMail(PeekedPull& bytes, int, const std::string& member, unsigned) {
    report_.warning(member, "mail parts are not decoded by this build: scanned as it is", Notice::Skipped);
    scanPlain(bytes, member);
}

}  // namespace quillmark::decode
