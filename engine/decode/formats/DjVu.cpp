// DjVu documents, scanned pages that often carry a text layer (OCR): the
// file's bytes are scanned as they are, then each page's text as DjVuLibre
// reads it (djvutxt), as "page-N". The text layer is one more reading of the
// file, as a PDF's page text is: an address that an uncompressed text chunk
// (TXTa) already gave as the file's own is not given again as the page's.
#include <libdjvu/ddjvuapi.h>
#include <libdjvu/miniexp.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/decode/formats/Scans.h"
#include "engine/scan/BufferedScan.h"

namespace quillmark::decode {

namespace {

// DjVuLibre reads a document whole, from memory.
constexpr std::size_t kLargestRead = 256 << 20;
// Addresses of the file's own kept to tell the pages', and the memory they take, all told.
constexpr std::size_t kMostNoted = 16 << 20;
// Chunks inside chunks, as far as they are followed.
constexpr unsigned kDeepestChunk = 8;

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The data of the uncompressed text chunks (TXTa) among the IFF chunks in
// bytes [begin, end), forms followed inside.
void TextChunks(Bytes bytes, std::size_t begin, std::size_t end, unsigned depth, std::vector<ByteRange>& into) {
    for (std::size_t at = begin; at + 8 <= end;) {
        const std::uint32_t size = BigEndian32(&bytes[at + 4]);
        const std::size_t dataEnd = static_cast<std::size_t>(std::min<std::uint64_t>(end, at + 8ULL + size));
        const std::string_view id(reinterpret_cast<const char*>(&bytes[at]), 4);
        if (id == "TXTa") into.emplace_back(at + 8, dataEnd);
        if ((id == "FORM" || id == "PROP" || id == "LIST" || id == "CAT ") && depth < kDeepestChunk)
            TextChunks(bytes, at + 12, dataEnd, depth + 1, into);
        // Chunks start at even offsets.
        at = dataEnd + (dataEnd & 1U);
    }
}

// One DjVuLibre context serves every document, made at the first: making
// one sets the process's locale (set back at once) and reads DjVuLibre's
// message files, and fails where they can't be opened: a confined worker
// reads a document before it is confined. Without a context no page text
// is read. Documents are read one at a time, since the context's messages
// are shared.
class Library {
public:
    static Library& instance() {
        static Library library;
        return library;
    }
    ddjvu_context_t* context() const { return context_; }
    std::mutex& lock() { return lock_; }

private:
    Library() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        const std::string locale = current != nullptr ? current : "C";
        context_ = ddjvu_context_create("quillmark");
        std::setlocale(LC_ALL, locale.c_str());
    }

    ddjvu_context_t* context_;
    std::mutex lock_;
};

// Reads a document's pages' text through DjVuLibre.
class PageTexts {
public:
    PageTexts(ddjvu_context_t* context, Bytes djvu) : context_(context) {
        drain();
        // A document given by a URL is fed from memory; nothing is fetched by it.
        document_ = ddjvu_document_create(context_, "http://quillmark.invalid/document.djvu", 0);
        if (document_ == nullptr) return;
        ddjvu_stream_write(document_, 0, reinterpret_cast<const char*>(djvu.data()), djvu.size());
        ddjvu_stream_close(document_, 0, 0);
        while (!ddjvu_document_decoding_done(document_)) handle(true);
        handle(false);
    }
    ~PageTexts() {
        if (document_ != nullptr) ddjvu_document_release(document_);
        drain();
    }
    PageTexts(const PageTexts&) = delete;
    PageTexts& operator=(const PageTexts&) = delete;

    // Why the document did not open, or nothing.
    std::string failure() const {
        if (document_ == nullptr) return "the document does not open";
        if (ddjvu_document_decoding_status(document_) == DDJVU_JOB_OK) return {};
        return error_.empty() ? std::string("the document does not open") : error_;
    }

    // Whether the document's pages are files of their own, named by this one (an indirect document).
    bool indirect() const {
        const ddjvu_document_type_t type = ddjvu_document_get_type(document_);
        return type == DDJVU_DOCTYPE_INDIRECT || type == DDJVU_DOCTYPE_OLD_INDEXED;
    }

    // Hands on each page's text, from page 1; a page that does not read
    // gives none. Why the first such page did not, or nothing.
    std::string each(const std::function<void(std::size_t page, std::string_view text)>& text) {
        std::string failed;
        const int pages = ddjvu_document_get_pagenum(document_);
        for (int page = 0; page < pages; ++page) {
            miniexp_t expression;
            while ((expression = ddjvu_document_get_pagetext(document_, page, "page")) == miniexp_dummy) handle(true);
            handle(false);
            // (page x0 y0 x1 y1 "text") at the page's detail; nil when the page has no text.
            const miniexp_t words = miniexp_nth(5, expression);
            if (miniexp_stringp(words)) {
                const char* bytes = nullptr;
                const std::size_t length = miniexp_to_lstr(words, &bytes);
                text(static_cast<std::size_t>(page) + 1, std::string_view(bytes, length));
            } else if (miniexp_symbolp(expression) && failed.empty()) {
                failed = "page " + std::to_string(page + 1) + " does not read" + (error_.empty() ? "" : ": " + error_);
            }
            ddjvu_miniexp_release(document_, expression);
        }
        return failed;
    }

private:
    // Takes the messages waiting, after waiting for one when `wait`: the
    // first error is kept, and the other files an indirect document names
    // are refused (each is a file of its own, not in this input).
    void handle(bool wait) {
        if (wait) ddjvu_message_wait(context_);
        while (const ddjvu_message_t* message = ddjvu_message_peek(context_)) {
            if (message->m_any.document == document_) {
                if (message->m_any.tag == DDJVU_ERROR && error_.empty() && message->m_error.message != nullptr)
                    error_ = Trimmed(message->m_error.message);
                if (message->m_any.tag == DDJVU_NEWSTREAM && message->m_newstream.streamid > 0)
                    ddjvu_stream_close(document_, message->m_newstream.streamid, 1);
            }
            ddjvu_message_pop(context_);
        }
    }
    // Messages left from an earlier document are dropped.
    void drain() {
        while (ddjvu_message_peek(context_) != nullptr) ddjvu_message_pop(context_);
    }
    // DjVuLibre's message without its number: "[1-15108] Corrupted IFF file" -> "Corrupted IFF file";
    // one its message files did not tell, by its name: "IFFByteStream.corrupt_id".
    static std::string Trimmed(std::string_view message) {
        constexpr std::string_view kName = "Message name:";
        if (const std::size_t name = message.find(kName); name != std::string_view::npos) {
            message.remove_prefix(name + kName.size());
            message.remove_prefix(std::min(message.find_first_not_of(" \t"), message.size()));
            message = message.substr(0, message.find_first_of("\r\n"));
        }
        if (message.starts_with('[')) {
            const std::size_t end = message.find("] ");
            if (end != std::string_view::npos) message.remove_prefix(end + 2);
        }
        while (!message.empty() && (message.back() == '.' || message.back() == '\n')) message.remove_suffix(1);
        std::string trimmed(message);
        std::replace(trimmed.begin(), trimmed.end(), '\n', ' ');
        return trimmed;
    }

    ddjvu_context_t* context_;
    ddjvu_document_t* document_ = nullptr;
    std::string error_;
};

// The file's own addresses, handed on as they come and noted, while there
// is room, to tell which of the pages' a text chunk already gave.
class OwnAddresses final : public ScanSink {
public:
    explicit OwnAddresses(ScanSink& report) : report_(report) {}
    void address(std::string_view place, std::string_view text, std::uint64_t offset) override {
        report_.address(place, text, offset);
        if (noted_ + text.size() + sizeof(Noted) > kMostNoted) return;
        noted_ += text.size() + sizeof(Noted);
        found.push_back({std::string(text), offset});
    }
    void warning(std::string_view place, const std::string& reason, Notice notice) override {
        report_.warning(place, reason, notice);
    }
    struct Noted {
        std::string text;
        std::uint64_t offset;
    };
    std::vector<Noted> found;

private:
    ScanSink& report_;
    std::size_t noted_ = 0;
};

// The pages' addresses, less those the file's own text chunks gave.
class PageAddresses final : public ScanSink {
public:
    PageAddresses(ScanSink& report, std::unordered_map<std::string, std::size_t>& given)
        : report_(report), given_(given) {}
    void address(std::string_view place, std::string_view text, std::uint64_t offset) override {
        const auto given = given_.find(std::string(text));
        if (given != given_.end() && given->second > 0) {
            --given->second;
            return;
        }
        report_.address(place, text, offset);
    }
    void warning(std::string_view place, const std::string& reason, Notice notice) override {
        report_.warning(place, reason, notice);
    }

private:
    ScanSink& report_;
    std::unordered_map<std::string, std::size_t>& given_;
};

}  // namespace

void ScanDjVu(Walker& walker, const Input& input) {
    const std::string& member = input.member;
    OwnAddresses own(walker.report());
    BufferedScan scan(own, member, true);
    std::vector<std::uint8_t> whole;
    bool tooLarge = false;
    const auto finishOwn = [&] {
        scan.finish();
        walker.addAts(scan.ats());
    };
    walker.keepingTheRest(
        [&] {
            for (Bytes block = input.bytes.next(); !block.empty(); block = input.bytes.next()) {
                scan.push(block.data(), block.size());
                if (tooLarge) continue;
                if (whole.size() + block.size() > kLargestRead) {
                    tooLarge = true;
                    std::vector<std::uint8_t>().swap(whole);
                } else {
                    whole.insert(whole.end(), block.begin(), block.end());
                }
            }
        },
        finishOwn);
    finishOwn();
    if (tooLarge) {
        walker.report().warning(
            member, "page text not read: the document is larger than " + std::to_string(kLargestRead >> 20) + " MiB",
            Notice::Skipped);
        return;
    }

    // What the file's own text chunks gave, by address.
    std::vector<ByteRange> chunks;
    TextChunks(whole, 4, whole.size(), 0, chunks);
    std::unordered_map<std::string, std::size_t> given;
    for (const OwnAddresses::Noted& noted : own.found)
        for (const auto& [begin, end] : chunks)
            if (noted.offset >= begin && noted.offset + noted.text.size() <= end) ++given[noted.text];

    Library& library = Library::instance();
    if (library.context() == nullptr) {
        walker.report().warning(member, "page text not read: DjVuLibre did not start", Notice::Skipped);
        return;
    }
    const std::lock_guard<std::mutex> hold(library.lock());
    PageTexts pages(library.context(), whole);
    if (const std::string failure = pages.failure(); !failure.empty()) {
        walker.report().warning(member, "damaged DjVu document: " + failure, Notice::Damaged);
        return;
    }
    if (pages.indirect()) {
        walker.report().warning(
            member, "page text not read: the pages of this indirect document are files of their own", Notice::Skipped);
        return;
    }
    PageAddresses shown(walker.report(), given);
    const std::string failed = pages.each([&](std::size_t page, std::string_view text) {
        walker.decoded(text.size());
        BufferedScan pageScan(shown, JoinPlace(member, "page-" + std::to_string(page)));
        pageScan.push(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        pageScan.finish();
        walker.addAts(pageScan.ats());
    });
    if (!failed.empty()) walker.report().warning(member, "damaged DjVu document: " + failed, Notice::Damaged);
}

}  // namespace quillmark::decode
