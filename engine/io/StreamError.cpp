/*
 * Builds stream errors from errno values and fills file names into message patterns.
 */
#include "engine/io/StreamError.h"

#include <cstring>

namespace quillmark {

StreamError StreamError::FromSystem(const std::string& message, int error) {
    return StreamError(message, std::strerror(error), error);
}

std::string formatMessage(std::string_view pattern, std::string_view value) {
    std::string out(pattern);
    // A pattern without "%s" comes back unchanged, and the value is dropped.
    if (const auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}

}  // namespace quillmark
