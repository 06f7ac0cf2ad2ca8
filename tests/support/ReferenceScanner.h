#pragma once

// A literal rendering of the window rule, kept deliberately naive: the window
// shifts by one byte per step, starts full of "%", and the source is padded
// with 70 "%". The production scanner must agree with it byte for byte.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::testing {

// The 65 characters an address is made of, spelled out here rather than
// taken from the production table.
inline constexpr std::string_view kReferenceAddressCharacters =
    "0123456789"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "abcdefghijklmnopqrstuvwxyz"
    "-._";
static_assert(kReferenceAddressCharacters.size() == 65);

inline bool isReferenceAddressCharacter(char c) {
    return kReferenceAddressCharacters.find(c) != std::string_view::npos;
}

struct ReferenceRun {
    std::vector<std::string> lines;      // each with its CR LF
    std::vector<std::uint64_t> offsets;  // of each address's first byte in the source
    std::uint32_t finalCounter = 0;
    std::int64_t steps = 0;  // bytes read, the final gauge Progress
};

inline ReferenceRun referenceScan(std::string source, std::uint32_t counter) {
    ReferenceRun run;
    run.finalCounter = counter;
    if (static_cast<std::int64_t>(source.size()) <= 10) return run;
    source.append(70, '%');

    constexpr std::size_t R = 70;        // the reach, in bytes on each side of the "@"
    std::string window(2 * R + 1, '%');  // index 0 is position 1
    for (const char byte : source) {
        window.erase(0, 1);
        window.push_back(byte);
        ++run.steps;
        if (window[R] != '@') continue;

        std::size_t p = 0;  // 1-based position of the first non-address byte, local side
        for (std::size_t position = R; position >= 1; --position) {
            if (!isReferenceAddressCharacter(window[position - 1])) {
                p = position;
                break;
            }
        }
        if (p == 0 || p == R) continue;
        const std::string local = window.substr(p, R - p);

        std::size_t q = 0;
        for (std::size_t position = R + 2; position <= 2 * R + 1; ++position) {
            if (!isReferenceAddressCharacter(window[position - 1])) {
                q = position;
                break;
            }
        }
        if (q == 0 || q == R + 2) continue;
        const std::string domain = window.substr(R + 1, q - 1 - (R + 1));
        if (domain.find('.') == std::string::npos) continue;

        std::string text = local + "@" + domain;
        if (domain.back() == '.') text.pop_back();
        if (text.size() <= 7) continue;
        run.lines.push_back(text + "\r\n");
        // The newest byte is window[2R], read at step `steps`: the "@" was read kReach steps before.
        const std::uint64_t at = static_cast<std::uint64_t>(run.steps) - 1 - R;
        run.offsets.push_back(at - local.size());
        ++run.finalCounter;
    }
    return run;
}

// The addresses the reference finds in `bytes`, sorted: what looking inside
// must find at least.
inline std::vector<std::string> plainAddresses(const std::string& bytes) {
    std::vector<std::string> addresses;
    for (std::string line : referenceScan(bytes, 0).lines) {
        line.resize(line.size() - 2);
        addresses.push_back(line);
    }
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

}  // namespace quillmark::testing
