#include "engine/decode/formats/MailParts.h"

#include <gmime/gmime.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "engine/decode/formats/GObjectRef.h"

namespace quillmark::decode {

namespace {

void initialiseOnce() {
    static const bool initialised = [] {
        g_mime_init();
        return true;
    }();
    (void)initialised;
}

constexpr std::size_t kBlock = 256 << 10;

// A content stream read through a filter that undoes its encoding.
class ContentPull final : public Pull {
public:
    ContentPull(GMimeStream* file, const MailFile::Leaf& leaf, GMimeContentEncoding encoding,
                std::vector<std::uint8_t>& buffer)
        : bytes_(g_mime_stream_substream(file, static_cast<gint64>(leaf.begin), static_cast<gint64>(leaf.end))),
          filtered_(g_mime_stream_filter_new(bytes_.get())),
          buffer_(buffer) {
        if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
            encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
            const GObjectRef<GMimeFilter> decoder(g_mime_filter_basic_new(encoding, FALSE));
            g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered_.get()), decoder.get());
        }
    }
    Bytes next() override {
        const gssize got = g_mime_stream_read(filtered_.get(), reinterpret_cast<char*>(buffer_.data()), buffer_.size());
        return {buffer_.data(), got > 0 ? static_cast<std::size_t>(got) : 0};
    }

private:
    GObjectRef<GMimeStream> bytes_;
    GObjectRef<GMimeStream> filtered_;
    std::vector<std::uint8_t>& buffer_;
};

// Whether a leaf's encoded content reads as `encoding` says: nothing but
// base64 digits, padding and blanks; or uuencoded lines (bytes from space to
// "`") between a "begin" line and an "end" line. Other encodings always do.
bool ReadsAs(GMimeContentEncoding encoding, GMimeStream* file, const MailFile::Leaf& leaf,
             std::vector<std::uint8_t>& buffer) {
    if (encoding != GMIME_CONTENT_ENCODING_BASE64 && encoding != GMIME_CONTENT_ENCODING_UUENCODE) return true;
    const GObjectRef<GMimeStream> bytes(
        g_mime_stream_substream(file, static_cast<gint64>(leaf.begin), static_cast<gint64>(leaf.end)));
    // Uuencoded text starts with a "begin" line (what comes before it is not
    // decoded), then lines of its characters up to an "end" line.
    std::string line;         // the line's first bytes, to tell "begin" and "end" lines
    bool lineEncoded = true;  // every byte of the line so far is one uuencoding uses
    bool begun = false;
    // Whether the line just ended may stand where it does.
    const auto lineFits = [&] {
        if (line.ends_with('\r')) line.pop_back();
        if (!begun && line.starts_with("begin ")) return begun = true;
        return !begun ? line.empty() : lineEncoded || line == "end";
    };
    for (gssize got;
         (got = g_mime_stream_read(bytes.get(), reinterpret_cast<char*>(buffer.data()), buffer.size())) > 0;) {
        for (gssize i = 0; i < got; ++i) {
            const auto c = buffer[static_cast<std::size_t>(i)];
            if (encoding == GMIME_CONTENT_ENCODING_BASE64) {
                if (std::isalnum(c) == 0 && c != '+' && c != '/' && c != '=' && std::isspace(c) == 0) return false;
                continue;
            }
            if (c == '\n') {
                if (!lineFits()) return false;
                line.clear();
                lineEncoded = true;
                continue;
            }
            if (line.size() < 7) line.push_back(static_cast<char>(c));
            lineEncoded = lineEncoded && ((c >= ' ' && c <= '`') || c == '\r');
        }
    }
    if (encoding == GMIME_CONTENT_ENCODING_BASE64) return true;
    return (line.empty() || lineFits()) && begun;
}

}  // namespace

struct MailFile::State {
    GObjectRef<GMimeStream> file;
    GObjectRef<GMimeParser> parser;
    GObjectRef<GMimeMessage> message;
    bool mbox = false;
    bool ended = false;
    std::vector<Leaf> leaves;
    std::vector<GMimeContentEncoding> encodings;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kBlock);  // one part is read at a time

    void object(GMimeObject* node) {
        if (GMIME_IS_MULTIPART(node)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(node);
            const int count = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < count; ++i) object(g_mime_multipart_get_part(multipart, i));
        } else if (GMIME_IS_MESSAGE_PART(node)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(node));
            if (inner != nullptr && g_mime_message_get_mime_part(inner) != nullptr)
                object(g_mime_message_get_mime_part(inner));
        } else if (GMIME_IS_PART(node)) {
            leaf(GMIME_PART(node));
        }
    }

    void leaf(GMimePart* part) {
        GMimeDataWrapper* content = g_mime_part_get_content(part);
        if (content == nullptr) return;
        GMimeStream* stream = g_mime_data_wrapper_get_stream(content);
        if (stream == nullptr || stream->bound_start < 0 || stream->bound_end < stream->bound_start) return;
        const Leaf where{static_cast<std::uint64_t>(stream->bound_start),
                         static_cast<std::uint64_t>(stream->bound_end)};
        const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
        if (!ReadsAs(encoding, file.get(), where, buffer)) return;
        leaves.push_back(where);
        encodings.push_back(encoding);
    }
};

MailFile::MailFile(int fd, bool mbox) : state_(std::make_unique<State>()) {
    initialiseOnce();
    // From the file's start, wherever its descriptor stands.
    state_->file.reset(g_mime_stream_fs_new_with_bounds(fd, 0, -1));
    g_mime_stream_fs_set_owner(GMIME_STREAM_FS(state_->file.get()), FALSE);
    g_mime_stream_seek(state_->file.get(), 0, GMIME_STREAM_SEEK_SET);
    state_->parser.reset(g_mime_parser_new_with_stream(state_->file.get()));
    g_mime_parser_set_persist_stream(state_->parser.get(), TRUE);
    g_mime_parser_set_format(state_->parser.get(), mbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
    state_->mbox = mbox;
}

MailFile::~MailFile() = default;

bool MailFile::next() {
    State& s = *state_;
    s.leaves.clear();
    s.encodings.clear();
    s.message.reset();
    if (s.ended || g_mime_parser_eos(s.parser.get())) return false;
    s.message.reset(g_mime_parser_construct_message(s.parser.get(), nullptr));
    if (!s.message) return false;
    if (GMimeObject* body = g_mime_message_get_mime_part(s.message.get())) s.object(body);
    // A message that is not in an mbox file runs to the file's end.
    s.ended = !s.mbox;
    return true;
}

std::uint64_t MailFile::end() const {
    const gint64 at = g_mime_parser_tell(state_->parser.get());
    return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

const std::vector<MailFile::Leaf>& MailFile::leaves() const { return state_->leaves; }

std::unique_ptr<Pull> MailFile::content(std::size_t leaf) {
    return std::make_unique<ContentPull>(state_->file.get(), state_->leaves[leaf], state_->encodings[leaf],
                                         state_->buffer);
}

}  // namespace quillmark::decode
