#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/decode/walk/Pull.h"

namespace quillmark::decode {

// A mail file parsed with GMime where it lies, one message at a time.
class MailFile {
public:
    // Where a leaf part's content lies in the file, transfer-encoded.
    struct Leaf {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
    };

    // Reads the file behind `fd`, which stays the caller's and must be able
    // to seek, as one message, or as the messages of an mbox file when `mbox`.
    MailFile(int fd, bool mbox);
    ~MailFile();
    MailFile(const MailFile&) = delete;
    MailFile& operator=(const MailFile&) = delete;

    // Parses the next message; false when there is none.
    bool next();
    // Where the message parsed last ends in the file.
    std::uint64_t end() const;
    // The leaf parts of the message parsed last, messages attached as parts
    // walked in turn. A part whose content does not read as its transfer
    // encoding says (plain text marked base64 or x-uuencode) is not one: it
    // is left to be scanned as the file's own bytes.
    const std::vector<Leaf>& leaves() const;
    // A leaf's content with its transfer encoding (quoted-printable, base64,
    // uuencode) undone, a block at a time; one at a time, as they share a buffer.
    std::unique_ptr<Pull> content(std::size_t leaf);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quillmark::decode
