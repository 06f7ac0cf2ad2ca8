#pragma once

#include <sys/stat.h>

#include <optional>

#include "platform/Files.h"

namespace quillmark {

// What a stat-family call that returned `result` says of a file; nothing when it failed.
std::optional<FileStatus> StatusFromStat(int result, const struct stat& status);

}  // namespace quillmark
