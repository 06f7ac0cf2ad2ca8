#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace quillmark {

// An error raised by a stream or file operation. what() is the message a user
// sees; reason() holds the operating system's explanation when there is one,
// and error() its number (0 when the system named none), so that callers
// can tell errors apart without reading their text.
class StreamError : public std::runtime_error {
public:
    explicit StreamError(const std::string& message, std::string reason = {}, int error = 0)
        : std::runtime_error(message), reason_(std::move(reason)), error_(error) {}
    // The system's error `error` (an errno value), its text as the reason.
    static StreamError FromSystem(const std::string& message, int error);
    const std::string& reason() const noexcept { return reason_; }
    int error() const noexcept { return error_; }
    // The reason, or the message when there is none: what to tell after a name.
    std::string reasonOrMessage() const { return reason_.empty() ? what() : reason_; }

private:
    std::string reason_;
    int error_ = 0;
};

// Error texts of the stream layer; %s stands for a file name.
inline constexpr std::string_view kCannotOpenFile = "Cannot open file %s";
inline constexpr std::string_view kCannotCreateFile = "Cannot create file %s";
inline constexpr std::string_view kStreamReadError = "Stream read error";
inline constexpr std::string_view kOutOfMemory = "Out of memory while expanding memory stream";

// Replaces the first "%s" of `pattern` with `value`.
std::string formatMessage(std::string_view pattern, std::string_view value);

}  // namespace quillmark
