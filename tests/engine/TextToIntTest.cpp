/*
 * Puts a table of texts through StrToInt: a valid text must give its value, and a refused one must
 * throw std::invalid_argument with a message that quotes the text exactly.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/TextToInt.h"

namespace quillmark {
namespace {

// The value is compared only when valid is true; refused rows carry 0.
struct IntCase {
    std::string text;
    bool valid;
    std::int32_t value;
};

class StrToIntCases : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToIntCases, Table) {
    const IntCase& c = GetParam();
    if (c.valid) {
        EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    } else {
        try {
            StrToInt(c.text);
            // Reached only if no exception came; it records the failure without ending the test.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), "'" + c.text + "' is not a valid integer value");
        }
    }
}

// Leading spaces pass, but a trailing space or a leading tab does not. Hex digits fill 32 bits, so
// $FFFFFFFF is -1, while decimal 2147483648, one above the maximum, is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntCases,
    ::testing::Values(IntCase{"2", true, 2}, IntCase{" 2", true, 2}, IntCase{"+2", true, 2}, IntCase{"-1", true, -1},
                      IntCase{"$2", true, 2}, IntCase{"x1F", true, 31}, IntCase{"X1f", true, 31},
                      IntCase{"0x10", true, 16}, IntCase{"0X10", true, 16}, IntCase{"$FFFFFFFF", true, -1},
                      IntCase{"2147483647", true, 2147483647}, IntCase{"-2147483648", true, INT32_MIN},
                      IntCase{"007", true, 7}, IntCase{"2147483648", false, 0}, IntCase{"2 ", false, 0},
                      IntCase{"", false, 0}, IntCase{" ", false, 0}, IntCase{"abc", false, 0}, IntCase{"+", false, 0},
                      IntCase{"$", false, 0}, IntCase{"$1FFFFFFFF", false, 0}, IntCase{"1.5", false, 0},
                      IntCase{"- 1", false, 0}, IntCase{"\t2", false, 0}));

}  // namespace
}  // namespace quillmark
