// Large files scanned where they lie give what loading them gives.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/MappedExtraction.h"
#include "engine/emails_analyze.h"
#include "engine/files/ScanPlan.h"
#include "platform/FileMapping.h"
#include "platform/Files.h"
#include "tests/support/Fakes.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/TempFolder.h"

namespace quillmark {
namespace {

using testing::RecordingGauge;
using testing::ScriptedPump;

std::string writeFile(const std::string& leaf, const std::string& bytes) {
    const std::string name = quillmark::testing::PrivateTempDir() + "/" + leaf;
    MemoryStream file;
    file.write(bytes);
    file.saveToFile(name);
    return name;
}

// Keeps the addresses that name the border.
class BorderOnly final : public AddressCheck {
public:
    bool keep(std::string_view address) const override { return address.find("border") != std::string_view::npos; }
};

// Each size is run twice, first with a null check and then with BorderOnly, so filtering is
// compared as well as plain extraction. Both paths get the same file, the same third argument and
// the same check; the loaded run then serves as the expected value for summary, ats, output bytes
// and gauge.
TEST(MapAndExtract, GivesWhatLoadingGivesAndLeavesTheGaugeAlike) {
    std::mt19937 random(7);
    const BorderOnly borderOnly;
    for (const AddressCheck* check :
         {static_cast<const AddressCheck*>(nullptr), static_cast<const AddressCheck*>(&borderOnly)}) {
        // One file of the smallest size that is mapped, one a byte longer than 4 MiB, and one with
        // room for text around two edges. For the last, the loop below plants three addresses
        // before each of 4 MiB and 8 MiB; the one starting 10 bytes before an edge runs 14 bytes
        // past it. The middle size gets none, because its edge plus 100 exceeds the size.
        for (const std::size_t size :
             {std::size_t{kSmallestMapped}, std::size_t{(4 << 20) + 1}, std::size_t{(9 << 20) + 100}}) {
            std::string bytes = testing::RandomAddressBytes(random, size);
            // The nine characters replace the last nine bytes, so the size stays exact and a
            // domain ends on the very last byte, with no delimiter after it.
            bytes.replace(size - 9, 9, "@site.org");
            // Addresses across the window's edges, which fall at multiples of 4 MiB less the reach.
            for (std::size_t edge = 4 << 20; edge + 100 < size; edge += 4 << 20)
                for (const std::size_t before : {std::size_t{10}, std::size_t{80}, std::size_t{150}})
                    bytes.replace(edge - before, 24, " someone@border.example ");
            const std::string name = writeFile("mapped_extraction.bin", bytes);

            MemoryStream result;
            RecordingGauge gauge;
            ScriptedPump pump;
            const std::optional<FileExtraction> mapped = MapAndExtractToStream(name, result, 3, gauge, pump, check);
            ASSERT_TRUE(mapped.has_value()) << size;

            MemoryStream source, expectedResult;
            RecordingGauge loadingGauge;
            NullPump noPump;
            const FileExtraction loaded =
                LoadAndExtractToStream(source, expectedResult, name, 3, loadingGauge, noPump, check);

            EXPECT_EQ(mapped->summary, loaded.summary) << size;
            EXPECT_EQ(mapped->ats, loaded.ats) << size;
            EXPECT_EQ(result.view(), expectedResult.view()) << size;
            // The caller can read the result from its start without rewinding.
            EXPECT_EQ(result.position(), 0);
            EXPECT_EQ(gauge.maxValue, loadingGauge.maxValue);
            EXPECT_EQ(gauge.progress, loadingGauge.progress);
            // The pump must run at least once for each full 4 MiB: once for 4 MiB + 1, twice for 9
            // MiB + 100.
            EXPECT_GE(pump.count, static_cast<int>(size >> 22)) << size;
        }
    }
}

// Refusal is an empty optional, not an exception, and it must come before anything is written,
// since the caller then loads the file into the same result.
TEST(MapAndExtract, LeavesWhatItCantMapToLoading) {
    const std::string folder = quillmark::testing::PrivateTempDir() + "mapped_folder";
    std::filesystem::create_directory(folder);
    // The six characters of the address after kSmallestMapped - 7 letters make a file one byte
    // below the threshold.
    std::vector<std::string> names = {writeFile("mapped_small.txt", std::string(kSmallestMapped - 7, 'a') + "@b.com"),
                                      folder, quillmark::testing::PrivateTempDir() + "no-such-folder/file"};
    if (kFifosAmongFiles) {
        const std::string fifo = quillmark::testing::PrivateTempDir() + "mapped_fifo";
        // A pipe left by an earlier run is removed first, so that the path is free.
        std::filesystem::remove(fifo);
        ASSERT_EQ(MakeFifo(fifo), 0);
        names.push_back(fifo);
    }
    for (const std::string& name : names) {
        MemoryStream result;
        // Content already in the stream shows whether a refused call cleared or appended to it.
        result.write("earlier");
        NullGauge gauge;
        NullPump pump;
        EXPECT_FALSE(MapAndExtractToStream(name, result, 0, gauge, pump).has_value()) << name;
        EXPECT_EQ(result.view(), "earlier") << name;
    }
}

// The pump callback shortens the file in the middle of the scan. At 9 MiB, with the address at the
// very end, most of the file lies beyond the 1 MiB that is left, so the scan has to touch pages
// that no longer have a file behind them.
TEST(MapAndExtract, AFileTruncatedWhileItIsScannedIsAReadError) {
    const std::string name = writeFile("mapped_truncated.txt", std::string(9 << 20, 'x') + " late@example.com");
    MemoryStream result;
    NullGauge gauge;
    ScriptedPump pump;
    if (!kMappedFilesCanShrink) {
        // The system refuses to shorten a file while a view of it is mapped: the scan sees it whole.
        pump.onPump = [&](int) { EXPECT_NE(::truncate(name.c_str(), 1 << 20), 0); };
        ASSERT_TRUE(MapAndExtractToStream(name, result, 0, gauge, pump).has_value());
        EXPECT_NE(result.view().find("late@example.com"), std::string_view::npos);
        return;
    }
    // Later pump calls truncate to the same length again, which succeeds and changes nothing. A
    // failed ASSERT here leaves only the lambda, not the test.
    pump.onPump = [&](int) { ASSERT_EQ(::truncate(name.c_str(), 1 << 20), 0); };
    try {
        MapAndExtractToStream(name, result, 0, gauge, pump);
        FAIL() << "no error";
    } catch (const StreamError& error) {
        // The text is the one MemoryStream::readExact gives for a short read, so callers see one
        // kind of error for both ways of reading.
        EXPECT_STREQ(error.what(), "Stream read error");
    }
}

}  // namespace
}  // namespace quillmark
