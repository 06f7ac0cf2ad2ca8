#pragma once

#include <functional>
#include <string>

namespace quillmark {

// Calls onName(name) for each entry of `folder` ("" for the current one), in
// the order the system gives them, "." and ".." included. 0, or the error
// that stopped the listing.
int ForEachFolderEntry(const std::string& folder, const std::function<void(const char* name)>& onName);

}  // namespace quillmark
