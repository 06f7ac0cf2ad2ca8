// Looking inside: UTF-16 addresses by the window rule, and the walk over
// every format: nesting, limits, damage, hostile files, and never less than
// the plain scan. Each format's own tests are in LookInside*Test.cpp.

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/decode/LookInside.h"
#include "engine/decode/formats/Lzfu.h"
#include "engine/io/MemoryStream.h"
#include "engine/scan/BufferedScan.h"
#include "tests/engine/LookInsideFixtures.h"
#include "tests/support/Collect.h"
#include "tests/support/PieceReader.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ReferenceScanner.h"

namespace quillmark {
namespace {

using testing::archiveOf;
using testing::compressed;
using testing::deflated;
using testing::Files;
using testing::Found;
using testing::k7zSignatureForTests;
using testing::kLetter;
using testing::kLetterPlaces;
using testing::lookInside;
using testing::placedIn;
using testing::widened;

// Addresses and offsets of one scan, paired by index. The defaulted comparison lets a test compare
// a whole run at once, order included.
struct Scanned {
    std::vector<std::string> addresses;
    std::vector<std::uint64_t> offsets;
    bool operator==(const Scanned&) const = default;
};

// Scans bytes through ReadAndScan with wide addresses asked for by the last argument. The sink
// writes into collected, so the result is taken from there once the scan has returned.
Scanned scanWide(const std::string& bytes, std::size_t pieceSize) {
    testing::PieceReader read(bytes, pieceSize, 7, 400);
    testing::Collected collected;
    testing::CollectingSink sink(collected);
    testing::ReadAndScan(read, pieceSize, sink, true);
    return {collected.addresses, collected.offsets};
}

TEST(WideAddresses, UnitsAroundAnAtAreJudgedByTheWindowRule) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> addresses;
        std::vector<std::uint64_t> offsets;
    };
    // In the narrow text alice is at 5 and bob at 24. Widened, a character takes two bytes, so
    // they start at 10 and 48, and a byte order mark moves both by 2. Big-endian text gives the
    // same offsets, because an address starts at the first byte of its first unit, which is the
    // zero there.
    const std::string text = "mail alice@example.com, bob@mail.example.org.";
    // Where the rule has a limit, cases stand on both sides of it: 69 units before the at are
    // kept, 70 are not. In the high-byte case "x" takes bytes 0 and 1 and the foreign unit bytes 2
    // and 3, so the address starts at 4. The case at offset 3 shows that units need not lie at
    // even offsets.
    const std::vector<Case> cases = {
        {"little-endian", widened(text, false), {"alice@example.com", "bob@mail.example.org"}, {10, 48}},
        {"big-endian", widened(text, true), {"alice@example.com", "bob@mail.example.org"}, {10, 48}},
        {"little-endian after a BOM",
         "\xff\xfe" + widened(text, false),
         {"alice@example.com", "bob@mail.example.org"},
         {12, 50}},
        {"big-endian after a BOM",
         "\xfe\xff" + widened(text, true),
         {"alice@example.com", "bob@mail.example.org"},
         {12, 50}},
        {"inside binary bytes at an odd offset",
         "\x01\x02\x03" + widened("carol@example.net", false) + "\xff",
         {"carol@example.net"},
         {3}},
        {"no dot in the domain", widened("dave@localhost", false), {}, {}},
        {"seven characters are too short", widened("a@b.com", false), {}, {}},
        {"a unit with a high byte ends the run",
         widened("x", false) + "\x41\x04" + widened("ed@example.com", false),
         {"ed@example.com"},
         {4}},
        {"70 units before the at are too many", widened(std::string(70, 'a') + "@example.com", false), {}, {}},
        {"69 units before the at are kept",
         widened(std::string(69, 'a') + "@example.com", false),
         {std::string(69, 'a') + "@example.com"},
         {0}},
        {"raw and wide in one buffer",
         "raw@example.com " + widened(" wide@example.com", false),
         {"raw@example.com", "wide@example.com"},
         {0, 18}},
    };
    for (const Case& c : cases) {
        // Pieces of 1 or 143 bytes are odd in length, so a cut can fall between the two bytes of a
        // unit, and the scan has to join them again.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{143}, std::size_t{4096}, std::size_t{0}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Scanned scanned = scanWide(c.bytes, piece);
            EXPECT_EQ(scanned.addresses, c.addresses);
            EXPECT_EQ(scanned.offsets, c.offsets);
        }
    }
}

// The reference scanner judges the narrow text, and the wide scan of the same text widened has to
// agree with it, with the offsets doubled.
TEST(WideAddresses, WidenedTextGivesWhatTheRuleGivesTheNarrowText) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 150; ++round) {
        std::string narrow = testing::RandomAddressBytes(random, 11 + random() % 2000);
        // Zeros become spaces, so the zero bytes in the widened text are just those that widening
        // adds.
        std::replace(narrow.begin(), narrow.end(), '\0', ' ');
        const testing::ReferenceRun expected = testing::referenceScan(narrow, 0);
        Scanned want;
        for (std::size_t i = 0; i < expected.lines.size(); ++i) {
            // Reference lines end in "\r\n", which the collected addresses lack, so the last two
            // bytes are dropped.
            want.addresses.push_back(expected.lines[i].substr(0, expected.lines[i].size() - 2));
            // A character at narrow offset n starts at byte 2n: one at 24 is expected at 48.
            want.offsets.push_back(2 * expected.offsets[i]);
        }
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{144}, std::size_t{0}}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", pieces of " + std::to_string(piece));
            ASSERT_EQ(scanWide(widened(narrow, false), piece), want);
        }
    }
}

// Pushes the same bytes through BufferedScan in random pieces, with and without wide addresses.
// The byte and at counts are checked in both modes, the addresses against the reference in the
// narrow one.
TEST(BufferedScan, GivesTheWindowRulesResultsWhateverThePiecesHandedOver) {
    std::mt19937 random(99);
    for (int round = 0; round < 12; ++round) {
        const std::string bytes = testing::RandomAddressBytes(random, random() % 400000);
        const testing::ReferenceRun expected = testing::referenceScan(bytes, 0);
        for (const bool wide : {false, true}) {
            testing::Collected collected;
            testing::CollectingSink sink(collected);
            BufferedScan scan(sink, {}, wide);
            // Small and large pieces mixed: large ones are judged where they lie.
            for (std::size_t at = 0; at < bytes.size();) {
                // About half the pieces have 1 to 300 bytes, the others 65,536 to 165,535. The
                // minimum keeps the last piece inside the buffer, and as no piece is empty, the
                // loop ends.
                const std::size_t length = std::min<std::size_t>(
                    bytes.size() - at, random() % 2 == 0 ? 1 + random() % 300 : 65536 + random() % 100000);
                scan.push(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, length);
                at += length;
            }
            // An address at the very end can be judged only once it is known that no more bytes
            // follow, so the results are read after finish.
            scan.finish();
            EXPECT_EQ(scan.bytes(), bytes.size());
            // This counts each "@" byte, whether or not an address is found around it.
            EXPECT_EQ(scan.ats(), static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '@')));
            if (wide) continue;  // the random bytes hold zeros, beside which wide addresses may also be found
            // The offsets are compared first, and a mismatch ends the test here, so the loop below
            // does not run on when the two runs found different numbers of addresses.
            ASSERT_EQ(collected.offsets, expected.offsets) << "round " << round;
            for (std::size_t i = 0; i < collected.addresses.size(); ++i)
                ASSERT_EQ(collected.addresses[i] + "\r\n", expected.lines[i]);
        }
    }
}

TEST(LookInside, NestedContainersNameTheirPathAndStopAtTheDepthLimit) {
    const std::string inner = archiveOf(ARCHIVE_FORMAT_ZIP, {}, {{"letter.txt", kLetter}});
    const std::string middle = archiveOf(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_GZIP}, {{"inner.zip", inner}});
    const std::string outer = archiveOf(ARCHIVE_FORMAT_ZIP, {}, {{"middle.tar.gz", middle}});
    // The path joins member names with "!". The gzip layer around the tar has no name of its own
    // in it, though it does count as a level, as the next check shows.
    EXPECT_EQ(lookInside(outer).places, placedIn("middle.tar.gz!inner.zip!letter.txt", kLetterPlaces));

    LookInsideLimits shallow;
    shallow.depth = 2;
    const Found found = lookInside(outer, shallow);
    // middle.tar.gz is opened (depth 1) and so is its gzip stream (depth 2), not the zip in it.
    ASSERT_EQ(found.warnings.size(), 1U);
    // The warning carries the path of middle.tar.gz, the last container opened, and not that of
    // the zip left closed inside it.
    EXPECT_NE(found.warnings[0].find("middle.tar.gz: nested deeper than 2 levels"), std::string::npos)
        << found.warnings[0];

    // Stacked compression counts a level a layer.
    std::string layers = kLetter;
    // Three layers against a limit of two: the innermost stays compressed and is scanned as it is,
    // which finds nothing. With the default limits all three open, and the places are those of the
    // bare letter, since these layers add no name.
    for (int layer = 0; layer < 3; ++layer) layers = compressed(ARCHIVE_FILTER_GZIP, layers);
    const Found stacked = lookInside(layers, shallow);
    EXPECT_TRUE(stacked.places.empty());
    EXPECT_EQ(stacked.warnings, std::vector<std::string>{": nested deeper than 2 levels: scanned as it is"});
    EXPECT_EQ(lookInside(layers).places, kLetterPlaces);
}
TEST(LookInside, DamagedEncryptedAndBoundlessInputsWarnAndKeepWhatWasDecoded) {
    // A zip cut inside its second member: what came before the cut is still found.
    const std::string zip =
        archiveOf(ARCHIVE_FORMAT_ZIP, {}, {{"a.txt", kLetter}, {"b.txt", kLetter + std::string(20000, 'x')}},
                  "zip:compression=store");
    // Because the members are stored, rfind finds the second letter as plain text. The cut leaves
    // that letter and 100 of its 20,000 filler bytes, so b.txt ends early but after both of its
    // addresses.
    const Found cut = lookInside(zip.substr(0, zip.rfind(kLetter) + kLetter.size() + 100));
    EXPECT_EQ(cut.places, (std::vector<std::string>{"a.txt|erin@example.com|4", "a.txt|frank@example.org|25",
                                                    "b.txt|erin@example.com|4", "b.txt|frank@example.org|25"}));
    // The cut must be told of, but the wording is left open.
    EXPECT_FALSE(cut.warnings.empty());

    const std::string locked =
        archiveOf(ARCHIVE_FORMAT_ZIP, {}, {{"secret.txt", kLetter}}, "zip:encryption=zipcrypt", "password");
    const Found encrypted = lookInside(locked);
    EXPECT_TRUE(encrypted.places.empty());
    // An encrypted member is passed over with a warning under its own name, and nothing is
    // reported from its bytes.
    EXPECT_EQ(encrypted.warnings, std::vector<std::string>{"secret.txt: skipped: encrypted"});

    // 2 MiB of zeros with an address after them, compressed twice: a few
    // hundred bytes, past the ratio once past a floor of 64 KiB.
    std::string zeros(2 << 20, '\0');
    zeros += " " + kLetter;
    const std::string bomb = compressed(ARCHIVE_FILTER_GZIP, compressed(ARCHIVE_FILTER_GZIP, zeros));
    LookInsideLimits lowFloor;
    // The ratio counts only past this floor of 65,536 decoded bytes. The 2 MiB of zeros go far
    // beyond it, so the ratio stops the walk before the address behind them.
    lowFloor.ratioFloor = 64 << 10;
    const Found stopped = lookInside(bomb, lowFloor);
    EXPECT_TRUE(stopped.places.empty());
    ASSERT_EQ(stopped.warnings.size(), 1U);
    EXPECT_NE(stopped.warnings[0].find("expand more than 1000 times"), std::string::npos) << stopped.warnings[0];

    LookInsideLimits generous;
    // With a ratio of 2 to the 40th the ratio check cannot trigger here, which leaves the cap of 1
    // MiB on decoded bytes to stop the same input.
    generous.ratio = 1ULL << 40;
    generous.decodedBytes = 1ULL << 20;
    const Found capped = lookInside(bomb, generous);
    ASSERT_EQ(capped.warnings.size(), 1U);
    EXPECT_NE(capped.warnings[0].find("after 1048576 decoded bytes"), std::string::npos) << capped.warnings[0];
}
#if QUILLMARK_COMPOUND_READ
// An OLE2 file of 64 KiB whose tables loop: 127 sector-table sectors that
// are all sector 0, a directory in sector 0 that chains to itself, and
// entries claiming 4 GiB streams that start there too; a note after them.
std::string loopingCompoundFile(const std::string& note) {
    std::string file(64 << 10, 'x');
    // Writes a 32-bit value low byte first, as the format stores it: 0x0009fffe becomes fe ff 09
    // 00.
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(value >> (8 * i));
    };
    // Clears the header and sectors 0 and 1, 1,536 bytes in all. The zeros make the loops: each
    // table slot left at zero names sector 0, and sector 0 read as a table says that sector 0 is
    // followed by sector 0. The fields set below have to come after this.
    std::fill(file.begin(), file.begin() + 3 * 512, '\0');
    file.replace(0, 8, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8);
    put32(0x18, 0xfffe003e);  // minor version, major version 3
    put32(0x1c, 0x0009fffe);  // byte order, sectors of 512 bytes
    put32(0x20, 6);           // mini sectors of 64 bytes
    put32(0x2c, 127);         // sector-table sectors
    put32(0x30, 0);           // the directory starts at sector 0
    put32(0x38, 4096);        // the mini stream cutoff
    put32(0x3c, 0xfffffffe);  // no mini table
    put32(0x44, 1);           // more table sectors are listed in sector 1
    put32(0x48, 1);
    // The header fills the first 512 bytes, so sector n starts at 512 * (n + 1).
    const std::size_t sector0 = 512, sector1 = 1024;
    // Four entries of 128 bytes fill sector 0. The type byte at 0x42 makes the first the root and
    // the others streams, and the size at 0x78 is the largest 32 bits can hold. Their start sector
    // is left at zero, which leads back into the loop.
    for (std::size_t entry = 0; entry < 4; ++entry) {
        file[sector0 + entry * 128 + 0x42] = entry == 0 ? 5 : 2;
        put32(sector0 + entry * 128 + 0x78, 0xffffffff);
    }
    // The last word of sector 1 would name the next list of table sectors; this value ends that
    // chain, so the loops are those in sector 0.
    put32(sector1 + 508, 0xfffffffe);
    // The note overwrites as many bytes as it has, so the file stays 64 KiB long. Offset 4000 lies
    // past the sectors laid out above, in the filler.
    file.replace(4000, note.size(), note);
    return file;
}
#endif

// A cab of two stored files whose folder claims 1,281 data blocks where it
// holds one, so that reading the next fails for good ("Invalid CFDATA"); as
// fuzz/corpus/decoder/cab-data-block-fails-for-good.
const std::string kCabFailingForGood(
    "\x4d\x53\x43\x46\x00\x00\x00\x00\xc8\x00\x00\x00\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x00\x00\x00"
    "\x03\x01\x01\x00\x02\x00\x00\x00\x00\x00\x00\x00\x58\x00\x00\x00\x01\x05\x00\x00\x57\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x90\x5d\x5b\x3b\x20\x00\x61\x2e\x74\x78\x74\x00\x11\x00\x00\x00\x57\x00"
    "\x00\x00\x00\x00\x90\x5d\x61\x3b\x20\x00\x62\x2e\x74\x78\x74\x00\x21\x0e\x43\x6a\x68\x00\x68\x00"
    "\x68\x65\x6c\x6c\x6f\x20\x63\x61\x72\x6f\x6c\x40\x65\x78\x61\x6d\x70\x6c\x65\x2e\x63\x6f\x6d\x20"
    "\x68\x65\x72\x65\x0a\x68\x65\x6c\x6c\x6f\x20\x63\x61\x72\x6f\x6c\x40\x65\x78\x61\x6d\x70\x6c\x65"
    "\x2e\x63\x6f\x6d\x20\x68\x65\x72\x65\x0a\x68\x65\x6c\x6c\x6f\x20\x63\x61\x72\x6f\x6c\x40\x65\x78"
    "\x61\x6d\x70\x6c\x65\x2e\x63\x6f\x6d\x20\x68\x65\x72\x65\x0a\x64\x61\x76\x65\x40\x65\x78\x61\x6d"
    "\x70\x6c\x65\x2e\x6f\x72\x67\x0a",
    200);

std::vector<std::string> sortedAddresses(std::vector<std::string> places) {
    for (std::string& place : places) place = place.substr(place.find('|') + 1, place.rfind('|') - place.find('|') - 1);
    std::sort(places.begin(), places.end());
    return places;
}

// Files made to crash, loop or swell a decoder end (in bounded time: each
// once took minutes or gigabytes, or crashed), and give at least what the
// plain scan gives.
TEST(LookInside, HostileFilesEndAndKeepWhatThePlainScanFinds) {
    // 1,600,000 references of 5 bytes make about 8 MB of page that decodes to nothing but at signs
    // after the tag.
    const std::string encodedRun = [] {
        std::string page = "<html>";
        for (int i = 0; i < 1600000; ++i) page += "&#64;";
        return page;
    }();
    // Each "&" might start a reference but does not, and has an "@" beside it. The address at the
    // end is spelled with a reference, so it is found only if decoding still works after 700,000
    // of these.
    const std::string ampRun = [] {
        std::string page = "<html>";
        for (int i = 0; i < 700000; ++i) page += "a@&";
        return page + " then ann&#64;example.com";
    }();
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> addresses;  // besides the plain scan's
        bool damaged;
    } cases[] = {
        // libarchive's cab reader fails a data block for good ("Invalid CFDATA");
        // asked for the next header then, it read freed state.
        {"a cab whose data block fails for good", kCabFailingForGood, {}, true},
        {"a page of 8 MiB of at signs", "<html>" + std::string(8 << 20, '@'), {}, false},
        {"a page of at signs spelled by references", encodedRun, {}, false},
        {"a page of at signs beside ampersands", ampRun, {"ann@example.com"}, false},
#if QUILLMARK_COMPOUND_READ
        {"an OLE2 file whose chains loop", loopingCompoundFile(" note: zoe@example.com "), {}, true},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const Found found = lookInside(c.bytes);
        std::vector<std::string> wanted;
        for (const std::string& line : testing::referenceScan(c.bytes, 0).lines)
            wanted.push_back(line.substr(0, line.size() - 2));
        // The plain scan's addresses and those found only by decoding together are the least that
        // must come out.
        wanted.insert(wanted.end(), c.addresses.begin(), c.addresses.end());
        std::sort(wanted.begin(), wanted.end());
        const std::vector<std::string> got = sortedAddresses(found.places);
        // Both lists have to be sorted for std::includes. It respects repeats, so an address
        // wanted twice must be found twice, while further addresses are allowed.
        EXPECT_TRUE(std::includes(got.begin(), got.end(), wanted.begin(), wanted.end()))
            << ::testing::PrintToString(got);
        // Damage is checked both ways: a broken file must count some, and a page that is merely
        // large must count none.
        EXPECT_EQ(found.damaged > 0, c.damaged) << ::testing::PrintToString(found.warnings);
    }
}
// A gzip member as gzip writes it, with its stored name.
std::string gzipNamed(const std::string& name, const std::string& content) {
    // The length 10 is given because the header holds zeros, at which a plain C string would end.
    // The second 8 is the flag that announces a stored name.
    std::string out("\x1f\x8b\x08\x08\0\0\0\0\0\x03", 10);
    // The name ends with a zero, so it must not contain one itself.
    out += name + '\0';
    z_stream zlib{};
    // Negative window bits give raw deflate data without zlib's own header and checksum, as the
    // gzip header and trailer are written by hand here.
    deflateInit2(&zlib, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // With deflateBound's size as output space, the single deflate call with Z_FINISH below can
    // write the whole stream; the buffer is then cut to what was written.
    std::string deflatedBytes(deflateBound(&zlib, static_cast<uLong>(content.size())), '\0');
    zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    zlib.avail_in = static_cast<uInt>(content.size());
    zlib.next_out = reinterpret_cast<Bytef*>(deflatedBytes.data());
    zlib.avail_out = static_cast<uInt>(deflatedBytes.size());
    deflate(&zlib, Z_FINISH);
    deflatedBytes.resize(zlib.total_out);
    deflateEnd(&zlib);
    out += deflatedBytes;
    // The trailer is two 32-bit words, low byte first: the checksum of the uncompressed content,
    // then its length. Tests below damage or cut these last 8 bytes by their distance from the
    // end.
    const auto word = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    word(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()))));
    word(static_cast<std::uint32_t>(content.size()));
    return out;
}

// What zlib decodes of a gzip stream before it fails or ends.
std::string gunzipWhatDecodes(const std::string& gzip) {
    z_stream zlib{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
    inflateInit2(&zlib, 16 + MAX_WBITS);
    std::string out(1 << 20, '\0'), all;
    zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
    zlib.avail_in = static_cast<uInt>(gzip.size());
    // The loop ends at the first status other than Z_OK: the stream's end, bad data, or no more
    // progress because the input was cut.
    for (int status = Z_OK; status == Z_OK;) {
        zlib.next_out = reinterpret_cast<Bytef*>(out.data());
        zlib.avail_out = static_cast<uInt>(out.size());
        status = inflate(&zlib, Z_NO_FLUSH);
        // Output is kept before the status is looked at, so what the last, failing call still
        // decoded is not lost.
        all.append(out.data(), out.size() - zlib.avail_out);
    }
    inflateEnd(&zlib);
    return all;
}

std::string zipWithComment(const Files& files, const std::string& comment) {
    std::string zip = archiveOf(ARCHIVE_FORMAT_ZIP, {}, files);
    zip[zip.size() - 2] = static_cast<char>(comment.size() & 0xff);
    zip[zip.size() - 1] = static_cast<char>(comment.size() >> 8);
    return zip + comment;
}

// Each level writes a multipart header and opens its boundary, so the next level's header is the
// header of its first part. The boundaries are closed from the innermost out: for two levels b0
// and b1 open, then b1 and b0 close. inner has to end with a newline, or the first closing
// boundary would not start a line.
std::string multipartNested(std::size_t levels, const std::string& inner) {
    std::string mail = "MIME-Version: 1.0\n";
    for (std::size_t level = 0; level < levels; ++level)
        mail += "Content-Type: multipart/mixed; boundary=b" + std::to_string(level) + "\n\n--b" +
                std::to_string(level) + "\n";
    mail += "Content-Type: text/plain\n\n" + inner;
    // The test comes before the decrement, so the body runs from levels - 1 down to 0 and the
    // unsigned counter does not wrap inside it.
    for (std::size_t level = levels; level-- > 0;) mail += "--b" + std::to_string(level) + "--\n";
    return mail;
}

// Each input looks like a container or is a slightly broken one. What no decoder takes must still
// be found as the file's own, and what is decoded must be found under its part or member.
TEST(LookInside, NeverFindsLessThanThePlainScanOutsideCompressedData) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> found;  // "place|address"; place "*" for any
        bool damaged;
        std::vector<std::string> absent = {};
        LookInsideLimits limits = {};
    };
    LookInsideLimits smallHeaders;
    // The X-Long header alone has 2,048 filler bytes, twice this limit, so that message's header
    // block is too long.
    smallHeaders.mailHeaderBlock = 1 << 10;
    // 2,000 numbered lines with different addresses, so that a stream cut anywhere decodes to a
    // countable number of them.
    const std::string letters = [] {
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += "line " + std::to_string(i) + " n" + std::to_string(i) + "@example.com\n";
        return text;
    }();
    const std::string tar = archiveOf(ARCHIVE_FORMAT_TAR_USTAR, {}, {{"tom@example.com", "x\n"}, {"a.txt", kLetter}});
    // The stream's data is the address itself, not deflate data. It must come back whole, as the
    // file's own; the absent entry rules out a shortened address from a scan that started partway
    // in.
    const std::string notFlate =
        "%PDF-1.4\n1 0 obj\n<< /Filter /FlateDecode >>\nstream\nalice@example.com\nendstream\n";
    const std::vector<Case> cases = {
        {"text that starts as a cpio header does",
         "070701 meeting with alice@example.com\n",
         {"|alice@example.com"},
         false},
        {"text that starts as an ar archive does",
         "!<arch>\nnotes from hal@example.com\n",
         {"|hal@example.com"},
         false},
        {"text with an LHA method where its header has one", "x -lh5- ida@example.com\n", {"|ida@example.com"}, false},
        {"mail-like text with a boundary and no part",
         "Content-Type: multipart/form-data; boundary=abc\n\nwrite bob@example.com\n",
         {"|bob@example.com"},
         false},
        {"a message's preamble, epilogue and part headers",
         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n\npreamble pre@example.com\n--B\n"
         "Content-Type: text/plain\nX-Note: hdr@example.com\n\nbody body@example.com\n--B--\nepilogue "
         "epi@example.com\n",
         {"|pre@example.com", "|hdr@example.com", "|epi@example.com",
          QUILLMARK_MAIL_DECODED ? "part-1|body@example.com" : "|body@example.com"},
         false},
        {"plain text marked base64",
         "MIME-Version: 1.0\nContent-Transfer-Encoding: base64\n\nplain text, cid@example.com!\n",
         {"|cid@example.com"},
         false},
        {"plain text marked x-uuencode",
         "MIME-Version: 1.0\nContent-Transfer-Encoding: x-uuencode\n\nplain text, dan@example.com!\n",
         {"|dan@example.com"},
         false},
        {"1,100 multipart levels", multipartNested(1100, "deep deep@example.com\n"), {"*|deep@example.com"}, false},
        {"a mail header block longer than GMime is given",
         "MIME-Version: 1.0\nX-Long: " + std::string(2 << 10, 'a') + " zoe@example.com\n\nbody bea@example.com\n",
         {"|zoe@example.com", "|bea@example.com"},
         false,
         {},
         smallHeaders},
        {"the 7z signature, then text",
         std::string(k7zSignatureForTests) + " then carol@example.com\n",
         {"|carol@example.com"},
         true},
        {"zip member names and comment",
         zipWithComment({{"zed@example.com", "x\n"}}, "by yan@example.com"),
         // The plain scan runs the name into the extra field that follows it ("UT").
         {"|zed@example.comUT", "|yan@example.com"},
         false},
        {"tar member names and what follows the archive",
         tar + "\nafter trail@example.com\n",
         {"|tom@example.com", "|trail@example.com", "a.txt|erin@example.com"},
         false},
        {"a gzip member's stored name and what follows it",
         gzipNamed("eve@example.com", "hello frank@example.com\n") + "\ntail@example.com\n",
         {"|eve@example.com", "|frank@example.com", "|tail@example.com"},
         false},
        {"a PDF stream marked FlateDecode that is not", notFlate, {"|alice@example.com"}, true, {"|ice@example.com"}},
        {"a gzip member with a wrong checksum",
         [] {
             std::string gzip = gzipNamed("n", "gus@example.com\n");
             // The trailer's checksum takes the bytes from 8 to 5 before the end, so this flips
             // one bit of it and leaves the content intact.
             gzip[gzip.size() - 6] ^= 1;
             return gzip;
         }(),
         {"|gus@example.com"},
         true},
        {"a tar member with a bad header checksum",
         [&] {
             std::string damaged = archiveOf(
                 ARCHIVE_FORMAT_TAR_USTAR, {},
                 {{"a.txt", "ann@example.com\n"}, {"b.txt", "bob@example.com\n"}, {"c.txt", "cat@example.com\n"}});
             // Each small member takes a 512-byte header and one 512-byte data block, so the
             // second header starts at 1024, and its checksum field is at 148 in it. A 9 is no
             // octal digit. The b.txt content is then expected as the file's own, and reading goes
             // on with c.txt.
             damaged[1024 + 148] = '9';
             return damaged;
         }(),
         {"a.txt|ann@example.com", "|bob@example.com", "c.txt|cat@example.com"},
         true},
        {"a zip member with a bad CRC",
         [] {
             std::string zip =
                 archiveOf(ARCHIVE_FORMAT_ZIP, {}, {{"a.txt", "hello zed@example.com\n"}}, "zip:compression=store");
             // The member is stored, so its text can be changed in place: "hello" becomes "jello",
             // the recorded CRC no longer fits, and the address is untouched.
             zip[zip.find("hello")] = 'j';
             return zip;
         }(),
         {"a.txt|zed@example.com"},
         true},
    };
    for (const Case& c : cases) {
        for (const bool seekable : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (seekable ? ", seekable" : ", streamed"));
            const Found found = lookInside(c.bytes, c.limits, seekable, 1000);
            for (const std::string& wanted : c.found) {
                const bool anyPlace = wanted.starts_with("*|");
                const std::string prefix = anyPlace ? wanted.substr(1) : wanted;
                const bool present = std::any_of(found.places.begin(), found.places.end(), [&](const std::string& p) {
                    return anyPlace ? p.find(prefix) != std::string::npos : p.starts_with(prefix + "|");
                });
                EXPECT_TRUE(present) << wanted << " not among " << ::testing::PrintToString(found.places);
            }
            for (const std::string& unwanted : c.absent)
                for (const std::string& place : found.places) EXPECT_FALSE(place.starts_with(unwanted + "|"));
            EXPECT_EQ(found.damaged > 0, c.damaged) << ::testing::PrintToString(found.warnings);
        }
    }

    // A cut gzip stream: every address in what decodes is found, and the cut is damage.
    const std::string gzip = gzipNamed("letters", letters);
    // The cuts fall a third into the stream, 12 bytes before its 8-byte trailer, and inside the
    // trailer. The last leaves all the content decodable, yet it still has to count as damage.
    for (const std::size_t cut : {gzip.size() / 3, gzip.size() - 20, gzip.size() - 3}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string decodes = gunzipWhatDecodes(gzip.substr(0, cut));
        const testing::ReferenceRun expected = testing::referenceScan(decodes, 0);
        const Found found = lookInside(gzip.substr(0, cut));
        std::vector<std::string> addresses;
        // Filters for the domain that the letters use, so that chance finds in the compressed
        // bytes are not counted.
        for (const std::string& place : found.places)
            if (place.find("@example.com|") != std::string::npos) addresses.push_back(place);
        EXPECT_GE(addresses.size(), expected.lines.size());
        EXPECT_EQ(found.damaged, 1U);
    }
}

// Random contents in every kind of container, whole, cut or with a byte
// flipped, with text after them: the text's addresses are found where they
// lie; a stored archive gives at least every address the plain scan gives.
TEST(LookInside, DifferentialOnRandomAndDamagedContainers) {
    std::mt19937 random(20261216);
    const auto text = [&](std::size_t size) {
        std::string bytes = testing::RandomAddressBytes(random, size);
        for (char& c : bytes)
            if (c == '\0' || c == '%' || c == 'B' || c == 'F' || c == '0') c = ' ';
        return "\n" + bytes + "\n";
    };
    // stored tells that member contents lie uncompressed in the container, where the plain scan
    // can read them too. The checks below depend on it.
    struct Kind {
        const char* name;
        int format;
        std::vector<int> filters;
        const char* options;
        bool stored;
    };
    const std::vector<Kind> kinds = {
        {"gzip", ARCHIVE_FORMAT_RAW, {ARCHIVE_FILTER_GZIP}, nullptr, false},
        {"bzip2", ARCHIVE_FORMAT_RAW, {ARCHIVE_FILTER_BZIP2}, nullptr, false},
        {"xz", ARCHIVE_FORMAT_RAW, {ARCHIVE_FILTER_XZ}, nullptr, false},
        {"zstd", ARCHIVE_FORMAT_RAW, {ARCHIVE_FILTER_ZSTD}, nullptr, false},
        {"lz4", ARCHIVE_FORMAT_RAW, {ARCHIVE_FILTER_LZ4}, nullptr, false},
        {"zip", ARCHIVE_FORMAT_ZIP, {}, nullptr, false},
        {"stored zip", ARCHIVE_FORMAT_ZIP, {}, "zip:compression=store", true},
        {"tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {}, nullptr, true},
        {"tar.gz", ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_GZIP}, nullptr, false},
        {"cpio", ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, {}, nullptr, true},
        {"7z", ARCHIVE_FORMAT_7ZIP, {}, nullptr, false},
    };
    const auto texts = [](const std::vector<std::string>& places) {
        std::vector<std::string> out;
        for (const std::string& place : places) {
            const std::size_t first = place.find('|');
            out.push_back(place.substr(first + 1, place.rfind('|') - first - 1));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const Kind& kind : kinds) {
        for (int round = 0; round < 6; ++round) {
            Files files;
            // The same remainder sets the member count and the damage: whole containers have one
            // member, cut ones two and flipped ones three, except that raw compression keeps a
            // single one.
            for (int i = 0; i < 1 + round % 3; ++i)
                files.emplace_back(std::string(1, 'm').append(std::to_string(i)), text(random() % 20000));
            if (kind.format == ARCHIVE_FORMAT_RAW) files.resize(1);
            std::string container = archiveOf(kind.format, kind.filters, files, kind.options);
            const int damage = round % 3;  // whole, cut, flipped
            // The new length is below the old one and may be 0, which leaves just the text that
            // follows.
            if (damage == 1) container.resize(random() % container.size());
            // The mask is 1 to 255 and not 0, so the byte does change.
            if (damage == 2) container[random() % container.size()] ^= static_cast<char>(1 + random() % 255);
            const std::string after = text(random() % 3000);
            const std::string bytes = container + after;
            for (const bool seekable : {false, true}) {
                SCOPED_TRACE(std::string(kind.name) + ", round " + std::to_string(round) +
                             (seekable ? ", seekable" : ", streamed"));
                // The walk runs for each damaged container too, even where no result is compared
                // afterwards: ending without a crash is then the check.
                const Found found = lookInside(bytes, {}, seekable, 1 + random() % 5000);
                // A flipped byte may do anything but crash, leak or, where
                // members lie as they are, lose what the plain scan finds.
                if (damage == 2 && !kind.stored) continue;
                const std::vector<std::string> all = texts(found.places);
                const testing::ReferenceRun plain = testing::referenceScan(bytes, 0);
                if (damage == 0) {
                    // What follows the container is found where it lies.
                    const testing::ReferenceRun tail = testing::referenceScan(after, 0);
                    for (std::size_t i = 0; i < tail.lines.size(); ++i) {
                        // Builds the expected place with an empty path. The offset in the text is
                        // moved by the container's length: an address at 10 after a container of
                        // 500 bytes is expected at 510.
                        std::string place(1, '|');
                        place.append(tail.lines[i], 0, tail.lines[i].size() - 2)
                            .append(1, '|')
                            .append(std::to_string(container.size() + tail.offsets[i]));
                        EXPECT_NE(std::find(found.places.begin(), found.places.end(), place), found.places.end())
                            << place;
                    }
                    // Text after a whole container is not damage to it.
                    EXPECT_EQ(found.damaged, 0U) << ::testing::PrintToString(found.warnings);
                }
                if (kind.stored) {
                    std::vector<std::string> missing;
                    std::vector<std::string> wanted;
                    for (const std::string& line : plain.lines) wanted.push_back(line.substr(0, line.size() - 2));
                    std::sort(wanted.begin(), wanted.end());
                    // Both lists are sorted, as set_difference needs. Repeats count: an address
                    // the plain scan finds twice and the walk once is listed as missing once.
                    std::set_difference(wanted.begin(), wanted.end(), all.begin(), all.end(),
                                        std::back_inserter(missing));
                    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
                }
            }
        }
    }
}

TEST(LookInside, PlainBytesAreLeftToTheCallerOnlyWhenAsked) {
    // The last argument asks that plain bytes be left alone: the outcome says they are plain and
    // no place is reported, so the caller has to scan them.
    const Found left = lookInside(kLetter, {}, false, 1 << 16, true);
    EXPECT_TRUE(left.outcome.plain);
    EXPECT_TRUE(left.places.empty());
    EXPECT_EQ(lookInside(kLetter).places, kLetterPlaces);
    // Empty input gives no places.
    EXPECT_TRUE(lookInside("").places.empty());
}

// A record whose length runs into the bytes after it cuts the address there
// in its content: the address is still found, once, as the file's own.
TEST(LookInside, AnAddressThatRunsOutOfADecodedRangeIsTheContainersOwn) {
    const std::string warc =
        "WARC/1.0\r\nWARC-Type: resource\r\nWARC-Target-URI: file://a.txt\r\nWARC-Date: 2026-12-15T18:01:24Z\r\n"
        "WARC-Record-ID: <urn:uuid:a171b059-7cac-4f26-8d2f-569980084d44>\r\nContent-Length: 30\r\n\r\n"
        "from fay@example.net\n\r\n\r\n tail.check@example.com \n";
    const Found found = lookInside(warc);
    EXPECT_EQ(found.places, (std::vector<std::string>{"a.txt|fay@example.net|5",
                                                      "|tail.check@example.com|" + std::to_string(warc.find("tail"))}));
}

}  // namespace
}  // namespace quillmark
