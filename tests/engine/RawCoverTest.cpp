// A container's own bytes: every address of the plain scan (UTF-16 too) that
// does not lie whole inside a decoded range, whatever the ranges and however
// the bytes come.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/decode/walk/RawCover.h"
#include "tests/support/Collect.h"

namespace quillmark::decode {
namespace {

using Range = std::pair<std::uint64_t, std::uint64_t>;

// Dense addresses of every length up to the reach, UTF-16 ones among them,
// so that many cross each range's edges.
std::string addressText(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    const auto address = [&] {
        return std::string(1 + random() % 68, 'a') + "@" + std::string(1 + random() % 55, 'd') + ".org";
    };
    std::string out;
    while (out.size() < size) {
        switch (random() % 3) {
            case 0:
                out += address();
                break;
            case 1:
                for (const char c : address()) out += {c, '\0'};
                break;
            default:
                out += std::string(random() % 4, ' ');
        }
    }
    out.resize(size);
    return out;
}

// The plain scan's places, less those that lie whole inside one range.
std::vector<std::string> expectedOutside(const std::string& bytes, const std::vector<Range>& ranges) {
    testing::Collected all;
    testing::CollectingSink sink(all);
    BufferedScan scan(sink, {}, true);
    scan.push(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    scan.finish();
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < all.addresses.size(); ++i) {
        const std::uint64_t begin = all.offsets[i];
        const std::uint64_t end = begin + all.addresses[i].size();
        bool inside = false;
        for (const auto& [from, to] : ranges) inside = inside || (from <= begin && end <= to);
        if (!inside) kept.push_back(all.places[i]);
    }
    return kept;
}

std::vector<std::string> covered(const std::string& bytes, const std::vector<Range>& ranges, std::size_t piece) {
    testing::Collected found;
    testing::CollectingSink sink(found);
    RawCover cover(sink, {}, RawCover::Ranges::KnownFirst);
    for (const auto& [from, to] : ranges) cover.decoded(from, to);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        cover.take({reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, std::min(piece, bytes.size() - at)});
    cover.finish();
    return found.places;
}

TEST(RawCover, GivesWhatThePlainScanFindsOutsideTheRangesWhereverTheyLie) {
    const std::string bytes = addressText(200000, 7);
    const std::vector<std::vector<Range>> cases = {
        {},
        {{0, bytes.size()}},
        {{0, 1000}},
        {{bytes.size() - 1000, bytes.size()}},
        {{100, 300}, {301, 700}},       // short ranges, scanned whole
        {{5000, 150000}},               // a long one, crossing many pieces
        {{1000, 1577}, {1577, 90000}},  // touching: one range
        {{10, 20000}, {20300, 20500}, {20600, 199990}},
    };
    for (const auto& ranges : cases)
        for (const std::size_t piece : {std::size_t{1} << 16, std::size_t{4099}, std::size_t{300}}) {
            EXPECT_EQ(covered(bytes, ranges, piece), expectedOutside(bytes, ranges))
                << ranges.size() << " ranges, piece " << piece;
        }
}

}  // namespace
}  // namespace quillmark::decode
