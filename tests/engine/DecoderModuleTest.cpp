// The program's side of the decoding module's C interface: what the module
// reports, and what the program's own callbacks raise, comes out as errors
// on this side, and nothing is scanned twice.

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "engine/DecoderModule.h"
#include "engine/io/StreamError.h"
#include "tests/support/Collect.h"
#include "tests/support/TempFolder.h"

namespace quillmark {
namespace {

int failsWithMessage(const QuillmarkDecoderInput*, QuillmarkDecoderOutcome*, char* message, std::size_t size) {
    std::strncpy(message, "damaged member table", size - 1);
    return QUILLMARK_DECODER_FAILED;
}

int runsOutOfMemory(const QuillmarkDecoderInput*, QuillmarkDecoderOutcome*, char*, std::size_t) {
    return QUILLMARK_DECODER_OUT_OF_MEMORY;
}

// Reports one address, and stops when the program's side asks it to.
int reportsOneAddress(const QuillmarkDecoderInput* input, QuillmarkDecoderOutcome* outcome, char*, std::size_t) {
    static const char text[64] = "ann@example.com";
    if (input->address(input->context, "a.zip!b.txt", 11, text, 15, 7) != 0) return QUILLMARK_DECODER_STOPPED;
    outcome->ats = 1;
    return QUILLMARK_DECODER_OK;
}

class Refusing final : public ScanSink {
public:
    void address(std::string_view, std::string_view, std::uint64_t) override { throw std::bad_alloc(); }
    void warning(std::string_view, const std::string&, Notice) override {}
};

struct DecoderModuleTest : ::testing::Test {
    testing::TempFolder folder;
    const std::optional<InputFile> input =
        InputFile::open(folder.write("in.gz", std::string("\x1f\x8b\x08\0", 4)), false);
    testing::Collected collected;
    testing::CollectingSink sink{collected};
    std::uint64_t ats = 0;

    // Looks inside the input through a module whose entry point is `entry`.
    bool lookInside(QuillmarkDecoderLookInside entry, ScanSink& to) {
        const DecoderModule module(entry);
        ModuleDecoder decoder(module, {});
        return decoder.lookInside(*input, "in.gz", to, ats);
    }
};

TEST_F(DecoderModuleTest, TheModulesMessageNamesTheInput) {
    try {
        lookInside(failsWithMessage, sink);
        FAIL() << "no error";
    } catch (const StreamError& error) {
        EXPECT_STREQ(error.what(), "in.gz");
        EXPECT_EQ(error.reason(), "damaged member table");
    }
}

TEST_F(DecoderModuleTest, OutOfMemoryInTheModuleIsOutOfMemoryHere) {
    EXPECT_THROW(lookInside(runsOutOfMemory, sink), std::bad_alloc);
}

TEST_F(DecoderModuleTest, AddressesCrossWithTheirPlaceAndAnErrorOfTheSinkComesBack) {
    EXPECT_FALSE(lookInside(reportsOneAddress, sink));
    EXPECT_EQ(collected.places, std::vector<std::string>{"a.zip!b.txt|ann@example.com|7"});
    EXPECT_EQ(ats, 1u);

    Refusing refusing;
    EXPECT_THROW(lookInside(reportsOneAddress, refusing), std::bad_alloc);
}

// Plain files are told apart by their head on this side: a run over them
// never loads the module, and one that can't be loaded fails only the
// files that need it.
TEST_F(DecoderModuleTest, PlainFilesNeedNoModule) {
    const DecoderModule missing("quillmark-no-such-module");
    ModuleDecoder decoder(missing, {});
    const std::optional<InputFile> plain = InputFile::open(folder.write("plain.txt", "ann@example.com"), false);
    EXPECT_TRUE(decoder.lookInside(*plain, "plain.txt", sink, ats));
    try {
        decoder.lookInside(*input, "in.gz", sink, ats);
        FAIL() << "no error";
    } catch (const StreamError& error) {
        EXPECT_NE(std::string(error.what()).find("could not be loaded"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace quillmark
