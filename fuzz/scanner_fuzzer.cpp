// Feeds arbitrary bytes to the scanner, whole and through the read loop in
// pieces the input's first byte sizes, and to the literal window rule; aborts
// when they disagree.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Stream_Analuseur.h"
#include "engine/emails_analyze.h"
#include "tests/support/Collect.h"
#include "tests/support/Fakes.h"
#include "tests/support/ReferenceScanner.h"

// The same bytes go through ExtractToGrid and ReadAndScan, and referenceScan's answer judges both,
// so lines, summary and cells must match it exactly. Any mismatch aborts, which the fuzzer records
// as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmark;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    MemoryStream source, result;
    testing::fill(source, bytes);
    // Address k is read from column k + 1, so 10 input bytes give 7 columns, room for 6 addresses.
    testing::FakeGrid grid(1, static_cast<int>(size / 2 + 2));
    NullGauge gauge;
    NullPump pump;
    const std::string summary = ExtractToGrid(source, result, grid, 1, gauge, pump);
    const auto expected = testing::referenceScan(bytes, 1);
    if (testing::lines(result) != expected.lines) std::abort();
    if (summary != RunSummaryText(expected.finalCounter)) std::abort();
    for (std::size_t k = 0; k < expected.lines.size(); ++k)
        if (grid.cell(0, static_cast<int>(k + 1)) != expected.lines[k]) std::abort();
    std::size_t at = 0;
    // Pieces run from 1 to 160 bytes: a first byte of 200 gives 41. Empty input has no data[0] to
    // read.
    const std::size_t readSize = size == 0 ? 1 : 1 + data[0] % 160;
    testing::Collected collected;
    testing::CollectingSink sink(collected);
    testing::ReadAndScan(
        [&](std::uint8_t* into, std::size_t max) {
            // Once `at` reaches `size` this gives 0, the end of input.
            const std::size_t n = std::min({max, readSize, size - at});
            std::memcpy(into, data + at, n);
            at += n;
            return n;
        },
        readSize, sink);
    std::vector<std::string> pieced;
    // The reference lines carry their line ends, the collected addresses don't.
    for (const std::string& address : collected.addresses) pieced.push_back(address + "\r\n");
    if (pieced != expected.lines) std::abort();

    MemoryStream original;
    testing::fill(original, bytes);
    std::size_t ats = 0;
    // A one-byte literal can't overlap itself, so a plain count is exact.
    for (const char c : bytes) ats += c == '@';
    if (static_cast<std::size_t>(CountOccurrences(original, "@")) != ats) std::abort();
    return 0;
}
