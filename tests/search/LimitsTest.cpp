/*
 * Checks how SetLimit turns text into a limit, with one table of accepted values and one of
 * refused ones. Each row starts from fresh limits, so no row depends on another. Accepted values
 * are read back through valueOf; refused ones must throw std::invalid_argument with the exact
 * message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/search/Limits.h"

namespace quillmark::search {
namespace {

// Finds the field that belongs to a limit, so that one table can cover them all.
std::uint64_t valueOf(const LookInsideLimits& limits, Limit limit) {
    switch (limit) {
        case Limit::Depth:
            return limits.depth;
        case Limit::Decoded:
            return limits.decodedBytes;
        case Limit::Ratio:
            return limits.ratio;
        case Limit::Seconds:
            return limits.seconds;
        case Limit::Memory:
            return limits.memory;
    }
    return 0;
}

// Size suffixes count in powers of 1024: "2k" is 2 * 1024 = 2048. Zero is accepted for memory and
// seconds, and 86400 is the last accepted number of seconds, as the next test refuses 86401.
TEST(Limits, EachLimitReadsItsValueAsTheCommandLineDoes) {
    const struct {
        Limit limit;
        std::string text;
        std::uint64_t value;
    } cases[] = {
        {Limit::Depth, "3", 3},
        {Limit::Decoded, "5", 5},
        {Limit::Decoded, "2k", 2048},
        {Limit::Decoded, "3M", 3ULL << 20},
        {Limit::Memory, "1G", 1ULL << 30},
        {Limit::Memory, "0", 0},
        {Limit::Seconds, "0", 0},
        {Limit::Seconds, "86400", 86400},
        {Limit::Ratio, "7", 7},
    };
    for (const auto& c : cases) {
        LookInsideLimits limits;
        SetLimit(limits, c.limit, c.text);
        EXPECT_EQ(valueOf(limits, c.limit), c.value) << c.text;
    }
}

// A suffix that suits sizes is refused for a depth. Values past the range add "(too large)":
// 999999999999G is about 1.07e21 bytes, more than 64 bits can hold.
TEST(Limits, ABadValueIsRefusedWithTheCommandLinesMessage) {
    const struct {
        Limit limit;
        std::string text;
        std::string message;
    } cases[] = {
        {Limit::Depth, "0", "invalid depth: '0'"},
        {Limit::Depth, "2K", "invalid depth: '2K'"},
        {Limit::Decoded, "", "invalid number of bytes: ''"},
        {Limit::Decoded, "-1", "invalid number of bytes: '-1'"},
        {Limit::Decoded, "1T", "invalid number of bytes: '1T'"},
        {Limit::Ratio, "1.5", "invalid ratio: '1.5'"},
        {Limit::Seconds, "86401", "invalid number of seconds: '86401' (too large)"},
        {Limit::Memory, "999999999999G", "invalid memory size: '999999999999G' (too large)"},
    };
    for (const auto& c : cases) {
        LookInsideLimits limits;
        try {
            SetLimit(limits, c.limit, c.text);
            // Reached only when SetLimit returns normally; without it an accepted bad value would
            // pass unnoticed.
            ADD_FAILURE() << c.text << " was taken";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace quillmark::search
