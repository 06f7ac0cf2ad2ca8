// A build without Poppler (the Windows build): a PDF's streams are read, its pages' text is not.
#include "engine/decode/PdfText.h"

namespace quillmark::decode {

bool ReadPageTexts(Bytes, const std::function<void(std::size_t, std::string_view)>&, PagesUnread& why) {
    why = {"page text is not read by this build", Notice::Skipped};
    return false;
}

}  // namespace quillmark::decode
