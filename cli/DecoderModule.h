#pragma once

// The interface of the decoding module that quillmark-scan loads for -z, so
// that its libraries (libarchive, GMime and what they bring) add nothing to
// the start of every other run.

#include "engine/decode/LookInside.h"

extern "C" {

// LookInside, with its outcome written to `outcome`.
using QuillmarkLookInside = void (*)(const quillmark::ReadSource& read, const quillmark::SeekSource& seek,
                                     std::uint64_t sourceSize, bool plainToCaller, quillmark::LookInsideReport& report,
                                     const quillmark::LookInsideLimits& limits, quillmark::LookInsideOutcome* outcome);

inline constexpr const char* kQuillmarkLookInsideSymbol = "quillmark_look_inside";
}
