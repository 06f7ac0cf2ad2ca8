#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "engine/decode/walk/Pull.h"
#include "engine/scan/Sink.h"

namespace quillmark::decode {

// Why a PDF's pages gave no text.
struct PagesUnread {
    std::string reason;
    Notice notice;
};

// Hands on the text a reader sees on each page of `pdf`, in reading order
// as UTF-8, page by page from 1. False, with the reason, when the pages
// could not be read: a damaged or locked document, or a build without a
// PDF reader.
bool ReadPageTexts(Bytes pdf, const std::function<void(std::size_t page, std::string_view text)>& each,
                   PagesUnread& why);

}  // namespace quillmark::decode
