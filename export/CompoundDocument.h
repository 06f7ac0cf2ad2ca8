#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmark {

// A compound document (the container of Excel 97-2003 files) holding
// `stream` under `name`, in memory. Raises AutomationError when it can't be
// assembled (a name of more than 31 ASCII characters, a stream over 4 GiB).
std::string CompoundDocument(const char* name, const std::vector<std::uint8_t>& stream);

}  // namespace quillmark
