/*
 * Pins when output lines carry file names, changing one Options value step by step, so each
 * expectation rests on the assignments above it.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/Options.h"

namespace quillmark::cli {
namespace {

TEST(OutputForm, NamesShowForSeveralFilesOrRecursionUnlessGatheredOrTurnedOff) {
    Options options;
    EXPECT_FALSE(OutputFormFor(options, 1).withFileName);
    EXPECT_TRUE(OutputFormFor(options, 2).withFileName);
    options.walk.recursive = true;
    EXPECT_TRUE(OutputFormFor(options, 1).withFileName);
    // Recursion is still on here, so an explicit false must beat both it and five files.
    options.withFileName = false;
    EXPECT_FALSE(OutputFormFor(options, 5).withFileName);
    options.withFileName = true;
    options.mode = OutputMode::Unique;
    EXPECT_FALSE(OutputFormFor(options, 5).withFileName);
    EXPECT_EQ(OutputFormFor(options, 5).format, search::Format::Addresses);
}

}  // namespace
}  // namespace quillmark::cli
