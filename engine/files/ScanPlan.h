#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/io/MemoryStream.h"

namespace quillmark {

// How one file's bytes reach the scanner.
enum class ScanMethod {
    Map,     // mapped a window at a time, never copied
    Stream,  // read (or loaded) a piece at a time
};

// Who the scan is for: the command line prints as it goes; the window pumps
// its events between pieces, so its pieces are smaller.
enum class ScanAudience { Printer, Window };

// What the policy needs to know of an open input.
struct InputFacts {
    bool regular = false;        // a regular file, whose size is known
    std::uint64_t size = 0;      // regular files only
    bool standardInput = false;  // never mapped: it may be a file shared with others
};

struct ScanPlan {
    ScanMethod method = ScanMethod::Stream;
    std::uint64_t mapWindow = 0;  // bytes mapped at a time (Map)
    std::size_t piece = 0;        // bytes read at a time (Stream), or gathered around the views' edges (Map)
};

// The window's smaller regular files are loaded: mapping them saves less than it costs.
inline constexpr std::uint64_t kSmallestMapped = 1 << 20;
// The command line reads every file in pieces this size, into a buffer that
// stays in the core's cache while it is judged: on a file in the page cache
// this costs a third of what mapping it does (page faults, cold lines) and
// less than a memchr count reading 4 MiB at a time.
inline constexpr std::size_t kReadPiece = 256 << 10;
// A mapped scan gathers only the bytes around its views' edges, and a last
// view shorter than this.
inline constexpr std::size_t kMapStitch = 64 << 10;
// The window maps its larger files and pumps after each window or piece:
// 4 MiB keeps it running every few tens of milliseconds even where addresses
// are dense; loading moves the gauge every megabyte.
inline constexpr std::uint64_t kWindowMapWindow = 4 << 20;
inline constexpr std::size_t kWindowLoadPiece = MemoryStream::kLoadChunk;

// How to read `input` a piece at a time: what PlanScan chooses for what
// is not mapped, and what a file that can't be mapped falls back to.
constexpr ScanPlan ReadPlan(const InputFacts& input, ScanAudience audience) {
    ScanPlan plan;
    plan.method = ScanMethod::Stream;
    if (audience == ScanAudience::Window)
        plan.piece = kWindowLoadPiece;
    else  // a buffer no larger than the file needs
        plan.piece = input.regular && input.size < kReadPiece ? static_cast<std::size_t>(input.size) : kReadPiece;
    return plan;
}

// The one rule that chooses how to scan a file.
constexpr ScanPlan PlanScan(const InputFacts& input, ScanAudience audience) {
    if (audience == ScanAudience::Printer || !input.regular || input.standardInput || input.size < kSmallestMapped)
        return ReadPlan(input, audience);
    ScanPlan plan;
    plan.method = ScanMethod::Map;
    plan.mapWindow = kWindowMapWindow;
    plan.piece = kMapStitch;
    return plan;
}

}  // namespace quillmark
