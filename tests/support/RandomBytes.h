#pragma once

#include <random>
#include <string>

namespace quillmark::testing {

// Random bytes, biased toward the ones the address rule cares about: address
// characters, "@", ".", fill bytes, line ends, long runs and whole addresses.
inline std::string RandomAddressBytes(std::mt19937& random, std::size_t length) {
    static constexpr char kAlphabet[] = "aZ9-_.@@@..%%\r\n +";
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<int> alphabet(0, sizeof kAlphabet - 2);
    std::uniform_int_distribution<int> any(0, 255);
    std::string out;
    out.reserve(length);
    while (out.size() < length) {
        const int roll = pick(random);
        if (roll < 70)
            out.push_back(kAlphabet[alphabet(random)]);
        else if (roll < 80)
            out.push_back(static_cast<char>(any(random)));
        else if (roll < 95)
            out.append(std::string(static_cast<std::size_t>(pick(random)), 'q'));
        else
            out.append("name@host.example.org");
    }
    out.resize(length);
    return out;
}

}  // namespace quillmark::testing
