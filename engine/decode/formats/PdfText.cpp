// A PDF's page text through Poppler, which maps subset fonts back through
// their ToUnicode tables and joins words that the content splits; a build
// without Poppler reads a PDF's streams and not its pages' text.
#include "engine/decode/formats/PdfText.h"

#if QUILLMARK_PDF_TEXT
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <memory>
#endif

namespace quillmark::decode {

#if !QUILLMARK_PDF_TEXT

bool ReadPageTexts(Bytes, const std::function<void(std::size_t, std::string_view)>&, PagesUnread& why) {
    why = {"page text is not read by this build", Notice::Skipped};
    return false;
}

#else

namespace {

// Poppler reports what it finds damaged on standard error; the walk says it once.
void QuietErrors(const std::string&, void*) {}

}  // namespace

bool ReadPageTexts(Bytes pdf, const std::function<void(std::size_t page, std::string_view text)>& each,
                   PagesUnread& why) {
    if (pdf.size() > INT_MAX) {
        why = {"page text not read: the document is larger than 2 GiB", Notice::Skipped};
        return false;
    }
    static const bool quiet = (poppler::set_debug_error_function(QuietErrors, nullptr), true);
    (void)quiet;
    const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(reinterpret_cast<const char*>(pdf.data()), static_cast<int>(pdf.size())));
    if (!document) {
        why = {"page text not read: the document does not open", Notice::Damaged};
        return false;
    }
    if (document->is_locked()) {
        why = {"page text not read: the document needs a password", Notice::Skipped};
        return false;
    }
    const int pages = document->pages();
    for (int index = 0; index < pages; ++index) {
        const std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page) continue;
        const poppler::byte_array text =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        each(static_cast<std::size_t>(index) + 1, std::string_view(text.data(), text.size()));
    }
    return true;
}

#endif

}  // namespace quillmark::decode
