#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/Progress.h"
#include "engine/emails_analyze.h"
#include "engine/io/MemoryStream.h"
#include "engine/scan/AddressCheck.h"

namespace quillmark {

// LoadAndExtractToStream for a file whose bytes need not stay in memory: the
// regular file `fileName` is scanned through a bounded mapping instead of
// being copied into a buffer, giving the same result, summary and "@" count,
// and leaving the gauge as loading and scanning it would. The gauge moves and
// the pump runs after each mapping window. Returns nothing, having read
// nothing, when the file can't be opened, is not a regular file of at least
// kSmallestMapped bytes, or can't be mapped: the caller loads it instead.
// Raises "Stream read error" when the file is truncated while it is read or
// a later window can't be mapped (see TruncationGuard, which it installs).
std::optional<FileExtraction> MapAndExtractToStream(const std::string& fileName, MemoryStream& result,
                                                    std::uint32_t counter, Gauge& gauge, MessagePump& pump,
                                                    const AddressCheck* check = nullptr);

}  // namespace quillmark
