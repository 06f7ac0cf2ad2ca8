#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace quillmark {

// An error raised by a stream or file operation. what() is the message a user
// sees; reason() holds the operating system's explanation when there is one.
class StreamError : public std::runtime_error {
public:
    explicit StreamError(const std::string& message, std::string reason = {})
        : std::runtime_error(message), reason_(std::move(reason)) {}
    const std::string& reason() const noexcept { return reason_; }
    // The reason, or the message when there is none: what to tell after a name.
    std::string reasonOrMessage() const { return reason_.empty() ? what() : reason_; }

private:
    std::string reason_;
};

// Error texts of the stream layer; %s stands for a file name.
inline constexpr std::string_view kCannotOpenFile = "Cannot open file %s";
inline constexpr std::string_view kCannotCreateFile = "Cannot create file %s";
inline constexpr std::string_view kStreamReadError = "Stream read error";
inline constexpr std::string_view kOutOfMemory = "Out of memory while expanding memory stream";

// Replaces the first "%s" of `pattern` with `value`.
std::string formatMessage(std::string_view pattern, std::string_view value);

}  // namespace quillmark
