// The decoding module: LookInside behind a C entry point.

#include "cli/DecoderModule.h"

#ifdef _WIN32
// dllexport puts the entry point in the DLL's export table.
#define QUILLMARK_EXPORTED __declspec(dllexport)
#else
// Default visibility keeps the entry point exported even in a build that hides symbols.
#define QUILLMARK_EXPORTED __attribute__((visibility("default")))
#endif

// C linkage leaves the name unmangled, so it can be looked up as spelled. outcome must not be
// null.
extern "C" QUILLMARK_EXPORTED void quillmark_look_inside(const quillmark::ReadSource& read,
                                                         const quillmark::SeekSource& seek, std::uint64_t sourceSize,
                                                         bool plainToCaller, quillmark::LookInsideReport& report,
                                                         const quillmark::LookInsideLimits& limits,
                                                         quillmark::LookInsideOutcome* outcome) {
    *outcome = quillmark::LookInside(read, seek, sourceSize, plainToCaller, report, limits);
}
