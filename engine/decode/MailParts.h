#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

namespace quillmark {

// Walks the messages of a mail file with GMime: one message, or each message
// of an mbox file when `mbox`. Calls headers(text, offset) for each message's
// header block, with its offset in the file, and part(decoded) for each leaf
// part, with its content, Content-Transfer-Encoding undone (quoted-printable,
// base64, uuencode), in a temporary file read from its start. Messages
// attached as parts are walked in turn. `mail` stays the caller's.
void ForEachMailPart(std::FILE* mail, bool mbox, const std::function<void(std::string_view, std::uint64_t)>& headers,
                     const std::function<void(std::FILE*)>& part);

}  // namespace quillmark
