// Every source of bytes the scan core is fed from, run with tiny pieces and
// windows, against the literal window rule: the whole loaded buffer, the
// buffer judged while it loads, the read loop and the memory map.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/emails_analyze.h"
#include "engine/io/MappedScan.h"
#include "engine/scan/PieceScan.h"
#include "tests/support/Fakes.h"
#include "tests/support/PieceReader.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ReferenceScanner.h"

namespace quillmark {
namespace {

namespace fs = std::filesystem;

// What a source's scan gave: result lines (each with CR LF), "@" count and offsets.
struct Scanned {
    std::vector<std::string> lines;
    std::uint64_t ats = 0;
    std::vector<std::uint64_t> offsets;
};

std::string writeTemporary(const std::string& bytes) {
    const std::string name = (fs::path(::testing::TempDir()) / "scan_source.bin").string();
    std::ofstream(name, std::ios::binary) << bytes;
    return name;
}

Scanned fromStreamLines(const MemoryStream& result, std::uint64_t ats) {
    Scanned scanned;
    scanned.lines = testing::lines(result);
    scanned.ats = ats;
    return scanned;
}

Scanned wholeBuffer(const std::string& bytes, std::size_t) {
    MemoryStream source, result;
    testing::fill(source, bytes);
    NullGauge gauge;
    NullPump pump;
    ExtractToStream(source, result, 0, gauge, pump);
    return fromStreamLines(result, static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '@')));
}

Scanned whileLoading(const std::string& bytes, std::size_t chunk) {
    MemoryStream source, result;
    NullGauge gauge;
    NullPump pump;
    const FileExtraction extraction =
        LoadAndExtractToStream(source, result, writeTemporary(bytes), 0, gauge, pump, nullptr, chunk);
    return fromStreamLines(result, extraction.ats);
}

// Reads of `readSize` bytes (0: a random size each time) into pieces of `readSize` too.
Scanned readLoop(const std::string& bytes, std::size_t readSize) {
    Scanned scanned;
    std::vector<std::uint8_t> buffer;
    testing::PieceReader read(bytes, readSize, static_cast<unsigned>(bytes.size()));
    const PieceScanTotals totals =
        ScanInPieces(read, buffer, readSize, [&](const char* text, std::size_t length, std::uint64_t offset) {
            scanned.lines.push_back(std::string(text, length) + "\r\n");
            scanned.offsets.push_back(offset);
        });
    scanned.ats = totals.ats;
    return scanned;
}

Scanned mapped(const std::string& bytes, std::size_t window) {
    Scanned scanned;
    const int fd = ::open(writeTemporary(bytes).c_str(), O_RDONLY);
    PieceScanTotals totals;
    const auto emit = [&](const char* text, std::size_t length, std::uint64_t offset, std::size_t readable) {
        EXPECT_GE(readable, length);
        scanned.lines.push_back(std::string(text, length) + "\r\n");
        scanned.offsets.push_back(offset);
    };
    if (!ScanMapped(fd, bytes.size(), "source", emit, totals, window)) {
        // An empty file can't be mapped; the read loop takes it.
        EXPECT_TRUE(bytes.empty());
        totals = {};
    }
    ::close(fd);
    scanned.ats = totals.ats;
    return scanned;
}

struct Source {
    const char* name;
    std::function<Scanned(const std::string&, std::size_t)> scan;
    std::vector<std::size_t> sizes;  // pieces, chunks or windows; 0 is random
};

TEST(ScanSources, EverySourceAgreesWithTheWindowRuleWithTinyPiecesAndWindows) {
    const std::vector<std::size_t> tiny = {1, 2, 69, 70, 71, 141, 0};
    const std::vector<Source> sources = {
        {"whole buffer", wholeBuffer, {0}},
        {"judged while loading", whileLoading, tiny},
        {"read loop", readLoop, tiny},
        {"memory map", mapped, {1, 141, 142, 211, 4095, 4096, 4097, 8191}},
    };
    std::mt19937 random(20261216);
    std::vector<std::string> buffers;
    for (std::size_t length = 0; length < 24; ++length) buffers.push_back(testing::RandomAddressBytes(random, length));
    for (int i = 0; i < 120; ++i) buffers.push_back(testing::RandomAddressBytes(random, random() % 3000));
    buffers.push_back(testing::RandomAddressBytes(random, 150000));

    for (const std::string& bytes : buffers) {
        const testing::ReferenceRun expected = testing::referenceScan(bytes, 0);
        const auto ats = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '@'));
        for (const Source& source : sources) {
            for (const std::size_t size : source.sizes) {
                SCOPED_TRACE(std::string(source.name) + ", size " + std::to_string(size) + ", " +
                             std::to_string(bytes.size()) + " bytes");
                const Scanned scanned = source.scan(bytes, size);
                ASSERT_EQ(scanned.lines, expected.lines);
                ASSERT_EQ(scanned.ats, ats);
                if (!scanned.offsets.empty()) {
                    ASSERT_EQ(scanned.offsets, expected.offsets);
                }
            }
        }
    }
}

}  // namespace
}  // namespace quillmark
