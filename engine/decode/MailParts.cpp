/*
 * Parses mail with GMime and hands its text to two callbacks, headers as they stand and leaf
 * content decoded. The entry point at the end builds a parser over the caller's file and takes one
 * message at a time, and a recursive walk then descends through its body. Callbacks run during the
 * parse, in document order: a message's headers come before its parts.
 */
#include "engine/decode/MailParts.h"

#include <gmime/gmime.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "engine/io/MemoryStream.h"
#include "platform/TempFile.h"

namespace quillmark {

namespace {

// Drops one GObject reference, so a Ref may hold only objects the caller owns. Pointers GMime
// merely lends, such as a message's body or a multipart's children, stay raw.
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// GMime must be initialised before its other calls. The local static runs this once, even when
// several threads arrive together.
void initialiseOnce() {
    static const bool initialised = [] {
        g_mime_init();
        return true;
    }();
    (void)initialised;
}

class Walk {
public:
    // Keeps references to both callbacks, so they must outlive the walk.
    Walk(const std::function<void(std::string_view, std::uint64_t)>& headers,
         const std::function<void(std::FILE*)>& part)
        : headers_(headers), part_(part) {}

    void message(GMimeMessage* message, std::uint64_t offset) {
        const std::unique_ptr<char, decltype(&g_free)> text(g_mime_object_get_headers(GMIME_OBJECT(message), nullptr),
                                                            &g_free);
        if (text) headers_(text.get(), offset);
        if (GMimeObject* body = g_mime_message_get_mime_part(message)) object(body);
    }

private:
    // Goes depth first: a multipart holding a text and an attached message gives the text's
    // content, then the attached message's headers, then its parts.
    void object(GMimeObject* node) {
        if (GMIME_IS_MULTIPART(node)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(node);
            const int count = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < count; ++i) object(g_mime_multipart_get_part(multipart, i));
        } else if (GMIME_IS_MESSAGE_PART(node)) {
            if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(node))) message(inner, 0);
        } else if (GMIME_IS_PART(node)) {
            leaf(GMIME_PART(node));
        }
    }

    void leaf(GMimePart* node) {
        GMimeDataWrapper* content = g_mime_part_get_content(node);
        // A part without content gives no callback at all.
        if (content == nullptr) return;
        const std::unique_ptr<std::FILE, FileClose> decoded(OpenAnonymousTempFile());
        if (!decoded) throw StreamError("cannot make a temporary file", std::strerror(errno));
        {
            const Ref<GMimeStream> out(g_mime_stream_file_new(decoded.get()));
            // Without this the stream would close the file on release, and the unique_ptr would
            // close it again.
            g_mime_stream_file_set_owner(GMIME_STREAM_FILE(out.get()), FALSE);
            g_mime_data_wrapper_write_to_stream(content, out.get());
            g_mime_stream_flush(out.get());
        }
        std::rewind(decoded.get());
        // The file is closed once the callback returns, so the callback must not keep the pointer.
        part_(decoded.get());
    }

    const std::function<void(std::string_view, std::uint64_t)>& headers_;
    const std::function<void(std::FILE*)>& part_;
};

}  // namespace

void ForEachMailPart(std::FILE* mail, bool mbox, const std::function<void(std::string_view, std::uint64_t)>& headers,
                     const std::function<void(std::FILE*)>& part) {
    initialiseOnce();
    const Ref<GMimeStream> stream(g_mime_stream_file_new(mail));
    g_mime_stream_file_set_owner(GMIME_STREAM_FILE(stream.get()), FALSE);
    const Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), mbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
    Walk walk(headers, part);
    while (!g_mime_parser_eos(parser.get())) {
        const Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
        if (!message) break;
        // The parser's marker and header offsets belong to the message just constructed, so they
        // are read before the next one is parsed.
        if (mbox) {
            // The "From " line before each message names its envelope sender.
            const std::unique_ptr<char, decltype(&g_free)> marker(g_mime_parser_get_mbox_marker(parser.get()), &g_free);
            if (marker)
                headers(marker.get(), static_cast<std::uint64_t>(g_mime_parser_get_mbox_marker_offset(parser.get())));
        }
        walk.message(message.get(), static_cast<std::uint64_t>(g_mime_parser_get_headers_begin(parser.get())));
        if (!mbox) break;
    }
}

}  // namespace quillmark
