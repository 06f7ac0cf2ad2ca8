/*
 * Feeds one byte string to the scanner in small pieces and checks that it gives the same addresses
 * as a scan of the whole buffer at once. scanPieces takes the piecewise path and joins what the
 * sink collected into CR LF lines; wholeScan runs ExtractToStream and returns its result text, so
 * the two compare as plain strings. One test drives BufferedScan itself, to choose the batch size
 * and the pushes separately. Piece and read sizes are chosen so that their borders fall inside,
 * before and after an address.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "engine/emails_analyze.h"
#include "tests/support/Collect.h"
#include "tests/support/Fakes.h"
#include "tests/support/ReferenceScanner.h"

namespace quillmark {
namespace {

struct Found {
    std::string lines;
    std::vector<std::uint64_t> offsets;
    testing::ReadTotals totals;
};

// Feeds `bytes` in reads of at most `readSize`, pieces of `pieceSize`.
Found scanPieces(const std::string& bytes, std::size_t pieceSize, std::size_t readSize) {
    Found found;
    std::size_t at = 0;
    testing::Collected collected;
    testing::CollectingSink sink(collected);
    found.totals = testing::ReadAndScan(
        [&](std::uint8_t* into, std::size_t max) {
            // The third bound stops the read at the end of `bytes`: once `at` reaches the size, n
            // is 0 and the reader goes on returning 0.
            const std::size_t n = std::min({max, readSize, bytes.size() - at});
            std::memcpy(into, bytes.data() + at, n);
            at += n;
            return n;
        },
        pieceSize, sink);
    // CR LF is added to each address because the result stream of wholeScan holds it too. Joined
    // in order, the text also shows a lost, doubled or swapped address.
    for (const std::string& address : collected.addresses) found.lines.append(address).append("\r\n");
    found.offsets = collected.offsets;
    return found;
}

std::string wholeScan(const std::string& bytes) {
    MemoryStream source, result;
    testing::fill(source, bytes);
    NullGauge gauge;
    NullPump pump;
    ExtractToStream(source, result, 0, gauge, pump);
    // The view points into `result`, which ends with this function, so the text is copied out.
    return std::string(result.view());
}

TEST(PieceScan, AddressesAcrossPieceBordersAreFoundOnce) {
    const std::size_t piece = 2 * kReach;
    // Place an address so that its "@" falls on every position around each border.
    for (std::size_t shift = 0; shift < 3 * piece; ++shift) {
        // The filler is address text, but the space after it keeps it out of the local part. With
        // shift 0 the address begins at offset 1 and its "@" is at 8.
        std::string bytes(shift, 'x');
        bytes += " someone@example.com ";
        bytes += std::string(2 * piece, 'y');
        bytes += "\r\nlast@site.org";
        // Reads of 7 bytes don't divide the piece evenly in general, so a piece has to be filled
        // from several reads.
        const Found found = scanPieces(bytes, piece, 7);
        ASSERT_EQ(found.lines, wholeScan(bytes)) << "shift " << shift;
        ASSERT_EQ(found.offsets.front(), shift + 1);
        ASSERT_EQ(found.totals.bytes, bytes.size());
        // One "@" is in the moving address and one in the last line; a count of 3 would mean that
        // bytes kept over a border were counted again.
        ASSERT_EQ(found.totals.ats, 2u);
    }
}

TEST(PieceScan, WholeLocalPartsComeWholeAcrossPieceBorders) {
    // The "@" falls on every position around each border; the joined local
    // part reaches back over the border, or to the source's first byte.
    const std::size_t batch = 2 * kReach + 1;
    for (std::size_t shift = 0; shift < 3 * batch; ++shift) {
        const std::string bytes = std::string(shift, ' ') + "sub+p05@example.io " + std::string(batch, 'y');
        // The same bytes come one at a time, in sevens, in whole batches and in a single push, so
        // the result can't depend on how the caller cuts them.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, batch, bytes.size()}) {
            testing::Collected found;
            testing::CollectingSink sink(found, true);
            BufferedScan scan(sink, {}, false, batch);
            for (std::size_t at = 0; at < bytes.size(); at += piece)
                scan.push(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, std::min(piece, bytes.size() - at));
            scan.finish();
            // The offset is that of the "s" in "sub", so it equals `shift`. A list of exactly one
            // entry also rules out a second report of the shorter address.
            ASSERT_EQ(found.places, std::vector<std::string>{"|sub+p05@example.io|" + std::to_string(shift)})
                << "shift " << shift << ", piece " << piece;
        }
    }
}

TEST(PieceScan, TheEndOfTheSourceReadsAsPadding) {
    // The source is extra + 9 bytes long: 9 and 10 bytes are too few to be scanned, and from extra
    // 2 on the address at the very end must be found. The longest source ends 11 bytes past a
    // piece.
    for (std::size_t extra = 0; extra < 2 * kReach + 3; ++extra) {
        const std::string bytes = std::string(extra, 'z') + " ab@cd.ef";
        EXPECT_EQ(scanPieces(bytes, 2 * kReach, 1000).lines, wholeScan(bytes)) << extra;
    }
}

TEST(PieceScan, TheSizeGuardStillHolds) {
    // The middle source has 10 bytes and gives no line although it looks like an address; the last
    // has 11 and is scanned. The "@" count is kept for both.
    for (const char* bytes : {"", "a@b.cdefgh", "xy@ab.cdefg"}) {
        const Found found = scanPieces(bytes, 4096, 3);
        EXPECT_EQ(found.lines, wholeScan(bytes)) << bytes;
        EXPECT_EQ(found.totals.ats, static_cast<std::uint64_t>(std::count(bytes, bytes + std::strlen(bytes), '@')));
    }
}

TEST(PieceScan, AgreesWithTheWholeBufferScanOnRandomSources) {
    std::mt19937 random(4242);
    std::uniform_int_distribution<int> pick(0, 19);
    // Mixes address text with characters that end it, a byte above 127 among them. The literal's
    // closing NUL is left out of the draw by the `- 1` below.
    static constexpr char kAlphabet[] = "ab.-_@%\r\n +Z9\x80";
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const std::size_t length = static_cast<std::size_t>(random() % 3000);
        while (bytes.size() < length) {
            const int roll = pick(random);
            if (roll == 0)
                bytes += "user.name@mail.example.com";
            else if (roll == 1)
                bytes.append(static_cast<std::size_t>(random() % 90), 'q');
            else
                bytes.push_back(kAlphabet[random() % (sizeof kAlphabet - 1)]);
        }
        const std::size_t piece = 2 * kReach + static_cast<std::size_t>(random() % 200);
        // Adding 1 keeps the size above zero, since a read of zero bytes would never move forward.
        const std::size_t readSize = 1 + static_cast<std::size_t>(random() % 500);
        ASSERT_EQ(scanPieces(bytes, piece, readSize).lines, wholeScan(bytes)) << "round " << round;
    }
}

}  // namespace
}  // namespace quillmark
