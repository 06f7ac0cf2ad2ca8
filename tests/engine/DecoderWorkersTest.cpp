// Looking inside in worker processes: a worker that crashes, hangs, runs out
// of memory or ends costs its file's budget and a notice, never the run:
// what it sent is dropped, the file's own bytes are scanned instead, and the
// files around it are looked inside by a fresh worker.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/DecoderWorkers.h"
#include "platform/Confinement.h"
#include "tests/support/Collect.h"
#include "tests/support/ReferenceScanner.h"
#include "tests/support/TempFolder.h"

namespace quillmark {
namespace {

#ifdef QUILLMARK_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A gzip head, so that the program hands the file to a worker.
const std::string kGzipHead("\x1f\x8b\x08\0", 4);

struct Hostile {
    const char* marker;
    std::uint64_t seconds;
    std::uint64_t memory;
    const char* reason;  // how the notice starts
};

// Looks inside the file `name` through `workers`; what its sink got. `plain`:
// whether the file was left to the caller's plain scan.
testing::Collected LookedInside(DecoderWorkers& workers, const std::string& name, std::uint64_t& ats,
                                const LookInsideLimits& limits = {}, bool plain = false) {
    testing::Collected collected;
    testing::CollectingSink sink(collected);
    const std::optional<InputFile> input = InputFile::open(name, false);
    WorkerDecoder decoder(workers, limits);
    EXPECT_EQ(decoder.lookInside(*input, name, sink, ats), plain);
    return collected;
}

class DecoderWorkersTest : public ::testing::TestWithParam<Hostile> {
protected:
    testing::TempFolder folder;
};

TEST_P(DecoderWorkersTest, AFailingWorkerCostsItsFileAndTheFileIsScannedAsItIs) {
    const Hostile& hostile = GetParam();
    LookInsideLimits limits;
    limits.seconds = hostile.seconds;
    DecoderWorkers workers({QUILLMARK_DECODER_WORKER, QUILLMARK_HOSTILE_MODULE}, hostile.memory);
    const std::string before = folder.write("before.gz", kGzipHead + "calm");
    const std::string bad =
        folder.write("bad.gz", kGzipHead + " own@example.org " + hostile.marker + " twice@example.org");
    const std::string after = folder.write("after.gz", kGzipHead + "calm");

    std::uint64_t ats = 0;
    EXPECT_EQ(LookedInside(workers, before, ats, limits).places,
              std::vector<std::string>{"inner.txt|inside@example.org|0"});
    const auto started = std::chrono::steady_clock::now();
    const testing::Collected failed = LookedInside(workers, bad, ats, limits);
    const auto took = std::chrono::steady_clock::now() - started;
    // What the worker sent before it failed is dropped: only the file's own bytes count.
    EXPECT_EQ(failed.places, (std::vector<std::string>{
                                 "|own@example.org|5",
                                 "|twice@example.org|" + std::to_string(22 + std::string(hostile.marker).size())}));
    ASSERT_EQ(failed.warnings.size(), 1u);
    EXPECT_TRUE(failed.warnings[0].starts_with(": not looked inside: " + std::string(hostile.reason)))
        << failed.warnings[0];
    EXPECT_EQ(failed.damaged, 1u);
    EXPECT_LT(took, std::chrono::seconds(hostile.seconds + 30)) << "the budget held";
    EXPECT_EQ(LookedInside(workers, after, ats, limits).places,
              std::vector<std::string>{"inner.txt|inside@example.org|0"});
}

const Hostile kHostiles[] = {
    // The sanitizer catches the crash and ends the worker itself; else the
    // system says how: a signal, or an exception on Windows.
    {"HOSTILE-CRASH", 60, 1ULL << 30, kSanitized ? "the decoder ended with status 1" : "the decoder crashed ("},
    {"HOSTILE-EXIT", 60, 1ULL << 30, "the decoder ended with status 3"},
    {"HOSTILE-HANG", 1, 1ULL << 30, "the decoder ran past 1 s"},
#if QUILLMARK_WORKER_MEMORY_TESTED
    {"HOSTILE-HOG", 60, 256ULL << 20, "the decoder ran out of memory (256 MiB)"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Hostile, DecoderWorkersTest, ::testing::ValuesIn(kHostiles),
                         [](const ::testing::TestParamInfo<Hostile>& tried) {
                             return std::string(tried.param.marker).substr(8);
                         });

// A worker reaches only the descriptors it holds: no file by name, no
// network, no new process.
TEST(DecoderWorkers, AWorkerReachesNothingButWhatItIsGiven) {
    if (!kConfinesWorkers) GTEST_SKIP() << "this system gives a worker a job, not a confinement";
    testing::TempFolder folder;
    DecoderWorkers workers({QUILLMARK_DECODER_WORKER, QUILLMARK_HOSTILE_MODULE});
    const std::string escaping = folder.write("escape.gz", kGzipHead + "HOSTILE-ESCAPE");
    std::uint64_t ats = 0;
    const testing::Collected collected = LookedInside(workers, escaping, ats);
    EXPECT_EQ(collected.addresses, std::vector<std::string>{"inside@example.org"});
    EXPECT_EQ(collected.warnings, std::vector<std::string>{});
}

// The real decoders answer through their worker as they do in-process, and
// plain files never reach one.
TEST(DecoderWorkers, TheRealModuleAnswersThroughItsWorker) {
    testing::TempFolder folder;
    DecoderWorkers workers({QUILLMARK_DECODER_WORKER, QUILLMARK_DECODE_MODULE});
    const std::string plain = folder.write("plain.txt", "ann@example.com");
    // A gzip of "bob@example.org\n".
    const std::string packed = folder.write(
        "b.txt.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x4b\xca\x4f\x72\x48\xad\x48\xcc\x2d\xc8"
                                "\x49\xd5\xcb\x2f\x4a\xe7\x02\x00\x6b\xe9\x1c\xcb\x10\x00\x00\x00",
                                36));
    std::uint64_t ats = 0;
    EXPECT_TRUE(LookedInside(workers, plain, ats, {}, true).addresses.empty());
    EXPECT_EQ(LookedInside(workers, packed, ats).addresses, std::vector<std::string>{"bob@example.org"});
    EXPECT_EQ(ats, 1u);
}

// A DjVu page whose text layer makes DjVuLibre write through a null pointer
// (found by the fuzzer; fuzz/corpus/decoder/djvu-text-layer-that-crashes-djvulibre):
// the crash stays in the worker, and the file is scanned as it is.
TEST(DecoderWorkers, ADjVuTextLayerThatCrashesDjVuLibreCostsOnlyItsLookInside) {
    if (!QUILLMARK_DJVU_READ) GTEST_SKIP() << "this build reads no DjVu page text";
    const std::string page(
        "\x41\x54\x26\x54\x46\x4f\x52\x4d\x00\x00\x00\x9c\x44\x4a\x56\x55\x49\x4e\x46\x4f\x00\x00\x00\x0a"
        "\x00\x40\x00\x20\x18\x00\x2c\x01\x16\x01\x53\x6a\x62\x7a\x00\x00\x00\x10\x81\xfa\xdf\x5c\x8f\xc9"
        "\x67\x72\xaf\x66\x90\x93\xb9\x17\xf9\xbf\x54\x58\x54\x61\x00\x00\x00\x66\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\xff\x55\x85\x3c\x21\x44\x4f\x43\x54\x59\x50\x45\x20\x68\x74\x6d\x6c\x3e"
        "\x0a\x3c\x68\x74\x6d\x6c\x3e\x3c\x62\x6f\x00\x00\x1e\x77\x72\x58\x54\x61\x00\x00\x00\x66\x25\x30"
        "\x21\x00\x00\x1e\x77\x72\x69\x74\x65\x20\x6f\x63\x72\x2e\x72\x65\x61\x64\x65\x72\x40\x65\x78\x61"
        "\x6d\x70\x6c\x65\x2e\x6f\x72\x67\x20\x0a\x01\x01\x80\x00\x80\x00\x80\x40\x80\x20\x80\x00\x00\x00"
        "\x1e\x00\x00\x01\x05\x80\x00\x80\x00\x80\x40\x80\x20\x80\x00\x00\x00\x1e\x00\x00\x02\x06\x80\x00"
        "\x80\x00\x80\x1e\x89\xdf\x7f\xff\x96\x8b\x9a\xdf\x6f\x63\x72\x2e\x72\x65\x61\x64\x65\x72\x40\x65"
        "\x78\x61\x6d\x70\x6c\x65\x2e\x6f\x72\x67\x20\x0a\x01\x01\x80\x00\x80\x00\x80\x40\x80\x20\x80\x00"
        "\x00\x00\x1e\x00\x00\x01\x05\x80\x00\x80\x00\x80\x40\x80\x20\x62\x6f\x62\x40\x65\x78\x61\x6d\x70"
        "\x6c\x65\x2e\x6f\x72\x67\x80\x00\x00\x00\x1e\x00\x00\x02\x06\x80\x00\x80\x00\x80\x1e\x80\x20\x80"
        "\x00\x00\x00\x06\x00\x00\x00\x06\x80\x01\x80\x00\x80\x21\x80\x20\x80\x00\x00\x25\x30\x21\x00\x00",
        408);
    testing::TempFolder folder;
    DecoderWorkers workers({QUILLMARK_DECODER_WORKER, QUILLMARK_DECODE_MODULE});
    std::uint64_t ats = 0;
    testing::Collected collected = LookedInside(workers, folder.write("page.djvu", page), ats);
    std::sort(collected.addresses.begin(), collected.addresses.end());
    EXPECT_EQ(collected.addresses, testing::plainAddresses(page));
    ASSERT_EQ(collected.warnings.size(), 1u);
    EXPECT_TRUE(collected.warnings[0].starts_with(": not looked inside: ")) << collected.warnings[0];
}

// A worker that can't work costs each file its look inside, never its own bytes.
TEST(DecoderWorkers, WithoutAWorkingWorkerEachFileIsScannedAsItIsAndSaysWhy) {
    testing::TempFolder folder;
    const std::string packed = folder.write("in.gz", kGzipHead + " ann@example.com");
    for (const DecoderFiles& files : {DecoderFiles{QUILLMARK_DECODER_WORKER, folder.file("no-such-module.so")},
                                      DecoderFiles{folder.file("no-such-worker"), QUILLMARK_DECODE_MODULE}}) {
        SCOPED_TRACE(files.program + " " + files.module);
        DecoderWorkers workers(files);
        for (int file = 0; file < 2; ++file) {
            std::uint64_t ats = 0;
            const testing::Collected collected = LookedInside(workers, packed, ats);
            EXPECT_EQ(collected.addresses, std::vector<std::string>{"ann@example.com"});
            ASSERT_EQ(collected.warnings.size(), 1u);
            EXPECT_TRUE(collected.warnings[0].starts_with(": not looked inside: the decoder "))
                << collected.warnings[0];
            EXPECT_NE(collected.warnings[0].find(files.module.ends_with("no-such-module.so") ? "could not be loaded"
                                                                                             : "could not be started"),
                      std::string::npos)
                << collected.warnings[0];
        }
    }
}

}  // namespace
}  // namespace quillmark
