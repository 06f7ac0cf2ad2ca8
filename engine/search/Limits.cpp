/*
 * Turns limit settings given as text into numbers and stores them in a LookInsideLimits. SetLimit
 * picks the field and its bounds, and ParseAmount checks the text and throws std::invalid_argument
 * when it doesn't fit. The field is assigned only after parsing succeeds, so a rejected text
 * leaves the old value.
 */
#include "engine/search/Limits.h"

#include <cctype>
#include <limits>
#include <stdexcept>

namespace quillmark::search {

std::uint64_t ParseAmount(const std::string& text, const char* what, bool scaled, std::uint64_t most,
                          bool zeroAllowed) {
    const auto invalid = [&](const char* why) {
        throw std::invalid_argument("invalid " + std::string(what) + ": '" + text + "'" + why);
    };
    std::string digits = text;
    unsigned shift = 0;
    if (scaled && !digits.empty()) {
        const std::size_t suffix = std::string("KMG").find(static_cast<char>(std::toupper(digits.back())));
        // The suffix's index gives the shift: "4K" has index 0, so shift 10 and 4 << 10 = 4096;
        // "M" shifts by 20. A lone "K" leaves no digits and is rejected below.
        if (suffix != std::string::npos) shift = 10 * static_cast<unsigned>(suffix + 1), digits.pop_back();
    }
    // Twelve digits at most always fit 64 bits, so stoull can't overflow.
    if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos)
        invalid("");
    const std::uint64_t value = std::stoull(digits);
    if (value == 0 && !zeroAllowed) invalid("");
    // Shifting the bound down, not the value up, keeps an overflow from slipping past the check.
    if (value > most >> shift) invalid(" (too large)");
    return value << shift;
}

void SetLimit(LookInsideLimits& limits, Limit limit, const std::string& text) {
    switch (limit) {
        case Limit::Depth:
            // The bound makes the narrowing cast lossless.
            limits.depth =
                static_cast<unsigned>(ParseAmount(text, "depth", false, std::numeric_limits<unsigned>::max()));
            break;
        case Limit::Decoded:
            limits.decodedBytes = ParseAmount(text, "number of bytes", true);
            break;
        case Limit::Ratio:
            limits.ratio = ParseAmount(text, "ratio", false);
            break;
        // A day at most: the worker's wait is counted in milliseconds.
        case Limit::Seconds:
            limits.seconds = ParseAmount(text, "number of seconds", false, 86400, true);
            break;
        case Limit::Memory:
            limits.memory = ParseAmount(text, "memory size", true, std::numeric_limits<std::uint64_t>::max(), true);
            break;
    }
}

}  // namespace quillmark::search
