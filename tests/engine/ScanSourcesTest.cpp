// Every source of bytes the scan core is fed from, run with tiny pieces and
// windows, against the literal window rule: the whole loaded buffer, the
// buffer judged while it loads, the read loop and the memory map (its
// window arithmetic over a stand-in mapper, and real maps of a few sizes).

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
#include "platform/FileMapping.h"
#include "tests/support/Collect.h"
#include "tests/support/Fakes.h"
#include "tests/support/PieceReader.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ReferenceScanner.h"
#include "tests/support/TempFolder.h"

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
    const std::string name = (fs::path(quillmark::testing::PrivateTempDir()) / "scan_source.bin").string();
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

Scanned fromCollected(const testing::Collected& collected, std::uint64_t ats) {
    Scanned scanned;
    for (const std::string& address : collected.addresses) scanned.lines.push_back(address + "\r\n");
    scanned.offsets = collected.offsets;
    scanned.ats = ats;
    return scanned;
}

// Reads of `readSize` bytes (0: a random size each time) into pieces of `readSize` too.
Scanned readLoop(const std::string& bytes, std::size_t readSize) {
    testing::PieceReader read(bytes, readSize, static_cast<unsigned>(bytes.size()));
    testing::Collected collected;
    testing::CollectingSink sink(collected);
    const testing::ReadTotals totals = testing::ReadAndScan(read, readSize, sink);
    return fromCollected(collected, totals.ats);
}

// Views of a buffer, mapped at any offset: the window arithmetic without system calls.
class BufferMapper {
public:
    explicit BufferMapper(const std::string& bytes) : bytes_(bytes) {}
    static std::uint64_t granularity() noexcept { return 1; }
    // A copy of the bytes only, so that reading past the view shows under AddressSanitizer.
    struct View {
        std::vector<std::uint8_t> bytes;
        const std::uint8_t* data() const { return bytes.data(); }
        std::size_t size() const { return bytes.size(); }
    };
    View map(std::uint64_t offset, std::size_t length) const {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + offset;
        return {std::vector<std::uint8_t>(begin, begin + length)};
    }

private:
    const std::string& bytes_;
};

template <class Mapper>
Scanned pushMapped(const Mapper& mapper, std::size_t size, std::size_t window) {
    testing::Collected collected;
    testing::CollectingSink sink(collected);
    BufferedScan scan(sink);
    if (!PushMapped(mapper, size, "source", scan, window)) {
        ADD_FAILURE() << "the first view could not be mapped";
        return {};
    }
    scan.finish();
    EXPECT_EQ(scan.bytes(), size);
    return fromCollected(collected, scan.ats());
}

Scanned mappedViews(const std::string& bytes, std::size_t window) {
    return pushMapped(BufferMapper(bytes), bytes.size(), window);
}

// Real maps: the window rounds to the page size, so only a few sizes tell anything new.
Scanned mapped(const std::string& bytes, std::size_t window) {
    const int fd = ::open(writeTemporary(bytes).c_str(), O_RDONLY);
    Scanned scanned = pushMapped(FileMapper(fd), bytes.size(), window);
    ::close(fd);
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
        {"whole buffer", wholeBuffer, {0}},   {"judged while loading", whileLoading, tiny},
        {"read loop", readLoop, tiny},        {"mapped views", mappedViews, {1, 141, 142, 211, 4095, 4096, 4097, 8191}},
        {"memory map", mapped, {4096, 8192}},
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
