#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Progress.h"
#include "engine/StringGrid.h"
#include "engine/decode/LookInside.h"
#include "engine/emails_analyze.h"
#include "engine/io/MemoryStream.h"
#include "engine/scan/AddressCheck.h"

namespace quillmark {

// What the window's runs do with "Look inside compressed files" ticked: the
// file `fileName` is looked inside (see LookInside) and every address found,
// in any decoded place, becomes a result line, and a grid row from `counter`
// on when `grid` is given, as ExtractToGrid and ExtractToStream make them.
// `ats` counts the "@" bytes scanned; `warnings` gets "FILE!PLACE: reason" lines.
// The gauge follows the bytes read; the pump runs between pieces and while
// the decoder works. Raises StreamError("Cannot open file %s", reason) when
// the file can't be opened or read, and LookInsideStopped, with nothing
// added to `result`, when `stopRequested` turns true during a pump.
FileExtraction LookInsideAndExtract(const std::string& fileName, MemoryStream& result, StringGrid* grid,
                                    std::uint32_t counter, Gauge& gauge, MessagePump& pump, const AddressCheck* check,
                                    std::vector<std::string>& warnings, const LookInsideLimits& limits = {},
                                    const bool* stopRequested = nullptr);

// A look-inside run stopped by its caller; the decoder was ended.
struct LookInsideStopped {};

}  // namespace quillmark
