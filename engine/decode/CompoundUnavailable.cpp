// A build without libgsf (the Windows build): a compound file is scanned as
// it is, and the run says its streams were not read.
#include "engine/decode/Walker.h"

namespace quillmark::decode {

void Walker::scanCompound(PeekedPull& bytes, int, const std::string& member, unsigned) {
    report_.warning(member, "compound file streams are not read by this build: scanned as it is", Notice::Skipped);
    scanPlain(bytes, member);
}

}  // namespace quillmark::decode
