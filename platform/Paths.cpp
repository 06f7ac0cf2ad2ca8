/*
 * Splits a path after its last separator, so FolderOf and BaseOf joined give the path back.
 */
#include "platform/Paths.h"

namespace quillmark {

std::string WithTrailingSeparator(std::string_view folder) {
    std::string out(folder);
    if (!out.empty() && out.back() != kPathSeparator) out.push_back(kPathSeparator);
    return out;
}

std::string FolderOf(const std::string& path) {
    // "a/b.txt" splits into "a/" and "b.txt"; "a/" leaves an empty base.
    const auto stop = path.find_last_of(kNameStarts);
    return stop == std::string::npos ? std::string() : path.substr(0, stop + 1);
}

std::string BaseOf(const std::string& path) {
    const auto stop = path.find_last_of(kNameStarts);
    return stop == std::string::npos ? path : path.substr(stop + 1);
}

}  // namespace quillmark
