// Feeds arbitrary bytes to the scanner and to the literal window rule and
// aborts when they disagree.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Fakes.h"
#include "ReferenceScanner.h"
#include "Stream_Analuseur.h"
#include "emails_analyze.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmark;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    MemoryStream source, result;
    testing::fill(source, bytes);
    testing::FakeGrid grid(1, static_cast<int>(size / 2 + 2));
    NullGauge gauge;
    NullPump pump;
    const std::string summary = ExtractToGrid(source, result, grid, 1, gauge, pump);
    const auto expected = testing::referenceScan(bytes, 1);
    if (testing::lines(result) != expected.lines) std::abort();
    if (summary != RunSummaryText(expected.finalCounter)) std::abort();
    for (std::size_t k = 0; k < expected.lines.size(); ++k)
        if (grid.cell(0, static_cast<int>(k + 1)) != expected.lines[k]) std::abort();
    MemoryStream original;
    testing::fill(original, bytes);
    std::size_t ats = 0;
    for (const char c : bytes) ats += c == '@';
    if (static_cast<std::size_t>(CountOccurrences(original, "@")) != ats) std::abort();
    return 0;
}
