/*
 * Builds synthetic input in memory, as one string of exactly the requested number of bytes. Both
 * generators append whole random items until the size is reached and then cut off the excess, so
 * the last item may be incomplete. The same seed repeats a corpus only within one standard
 * library, since implementations differ in how their distributions draw numbers.
 */
#pragma once

// Generated corpora shared by the benchmarks; deterministic for a given seed.

#include <cstdint>
#include <random>
#include <string>

namespace quillmark::bench {

// Prose-like text with an address every `spacing` bytes on average.
inline std::string textCorpus(std::size_t size, std::size_t spacing = 400, unsigned seed = 1) {
    static const char* const kWords[] = {"the",
                                         "mail",
                                         "archive",
                                         "of",
                                         "contact",
                                         "list",
                                         "and",
                                         "meeting",
                                         "Re:",
                                         "from",
                                         "to",
                                         "subject",
                                         "2024",
                                         "<br>",
                                         "please",
                                         "reply",
                                         "http://example.org/page"};
    static const char* const kAddresses[] = {"john.doe@example.com", "a.person@mail.example.org",
                                             "sales-team@shop.example.net", "x_y@host.co.uk",
                                             "firstname.lastname@university.edu"};
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<std::size_t> address(0, std::size(kAddresses) - 1);
    // A roll of 0 picks an address: spacing 400 gives the range 0 to 66, so about one item in 67.
    // The division by 6 turns bytes into items of roughly that length; a spacing below 6 leaves
    // only 0, and every item is an address.
    std::uniform_int_distribution<std::size_t> roll(0, spacing / 6);
    std::string out;
    // The longest item is 36 bytes, so the last one overshoots by at most 35 and the spare 64
    // spare a reallocation.
    out.reserve(size + 64);
    while (out.size() < size) {
        if (roll(random) == 0)
            out.append("<").append(kAddresses[address(random)]).append("> ");
        else
            out.append(kWords[word(random)]).push_back(out.size() % 13 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

// Nothing but addresses, one per line.
inline std::string addressCorpus(std::size_t size, unsigned seed = 2) {
    std::mt19937 random(seed);
    // Drawn as int and cast back, because the standard does not allow char as a distribution's
    // type.
    std::uniform_int_distribution<int> letter('a', 'z');
    std::uniform_int_distribution<int> length(3, 14);
    std::string out;
    out.reserve(size + 64);
    while (out.size() < size) {
        for (int n = length(random); n > 0; --n) out.push_back(static_cast<char>(letter(random)));
        out.append("@");
        for (int n = length(random); n > 0; --n) out.push_back(static_cast<char>(letter(random)));
        out.append(".com\r\n");
    }
    out.resize(size);
    return out;
}

}  // namespace quillmark::bench
