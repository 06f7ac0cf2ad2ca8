// Looking inside: UTF-16 addresses by the window rule, and the decoding walk
// over compressed streams, archives and PDF streams. Fixtures are written at
// test time with libarchive's writer and zlib.

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/decode/LookInside.h"
#include "engine/io/MemoryStream.h"
#include "engine/scan/BufferedScan.h"
#include "tests/support/Collect.h"
#include "tests/support/PieceReader.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ReferenceScanner.h"

namespace quillmark {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

std::string widened(const std::string& narrow, bool bigEndian) {
    std::string wide;
    for (const char c : narrow) {
        if (bigEndian) wide.push_back('\0');
        wide.push_back(c);
        if (!bigEndian) wide.push_back('\0');
    }
    return wide;
}

struct Scanned {
    std::vector<std::string> addresses;
    std::vector<std::uint64_t> offsets;
    bool operator==(const Scanned&) const = default;
};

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
    const std::string text = "mail alice@example.com, bob@mail.example.org.";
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
        for (const std::size_t piece : {std::size_t{1}, std::size_t{143}, std::size_t{4096}, std::size_t{0}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Scanned scanned = scanWide(c.bytes, piece);
            EXPECT_EQ(scanned.addresses, c.addresses);
            EXPECT_EQ(scanned.offsets, c.offsets);
        }
    }
}

TEST(WideAddresses, WidenedTextGivesWhatTheRuleGivesTheNarrowText) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 150; ++round) {
        std::string narrow = testing::RandomAddressBytes(random, 11 + random() % 2000);
        std::replace(narrow.begin(), narrow.end(), '\0', ' ');
        const testing::ReferenceRun expected = testing::referenceScan(narrow, 0);
        Scanned want;
        for (std::size_t i = 0; i < expected.lines.size(); ++i) {
            want.addresses.push_back(expected.lines[i].substr(0, expected.lines[i].size() - 2));
            want.offsets.push_back(2 * expected.offsets[i]);
        }
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{144}, std::size_t{0}}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", pieces of " + std::to_string(piece));
            ASSERT_EQ(scanWide(widened(narrow, false), piece), want);
        }
    }
}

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
                const std::size_t length = std::min<std::size_t>(
                    bytes.size() - at, random() % 2 == 0 ? 1 + random() % 300 : 65536 + random() % 100000);
                scan.push(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, length);
                at += length;
            }
            scan.finish();
            EXPECT_EQ(scan.bytes(), bytes.size());
            EXPECT_EQ(scan.ats(), static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '@')));
            if (wide) continue;  // the random bytes hold zeros, beside which wide addresses may also be found
            ASSERT_EQ(collected.offsets, expected.offsets) << "round " << round;
            for (std::size_t i = 0; i < collected.addresses.size(); ++i)
                ASSERT_EQ(collected.addresses[i] + "\r\n", expected.lines[i]);
        }
    }
}

// Writes an archive or a compressed stream with libarchive.
std::string archiveOf(int format, const std::vector<int>& filters, const Files& files, const char* options = nullptr,
                      const char* passphrase = nullptr) {
    std::string out;
    archive* writer = archive_write_new();
    archive_write_set_format(writer, format);
    for (const int filter : filters) archive_write_add_filter(writer, filter);
    if (options != nullptr) {
        EXPECT_EQ(archive_write_set_options(writer, options), ARCHIVE_OK) << options;
    }
    if (passphrase != nullptr) archive_write_set_passphrase(writer, passphrase);
    archive_write_set_bytes_in_last_block(writer, 1);
    const auto append = [](archive*, void* data, const void* bytes, std::size_t length) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(bytes), length);
        return static_cast<la_ssize_t>(length);
    };
    EXPECT_EQ(archive_write_open(writer, &out, nullptr, append, nullptr), ARCHIVE_OK) << archive_error_string(writer);
    for (const auto& [name, bytes] : files) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
        archive_write_data(writer, bytes.data(), bytes.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

std::string compressed(int filter, const std::string& bytes) {
    return archiveOf(ARCHIVE_FORMAT_RAW, {filter}, {{"data", bytes}});
}

std::string deflated(const std::string& bytes) {
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(length, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
             static_cast<uLong>(bytes.size()));
    out.resize(length);
    return out;
}

struct Found {
    std::vector<std::string> places;  // "member|address|offset"
    std::vector<std::string> warnings;
    LookInsideOutcome outcome;
};

// Looks inside `bytes`, read in pieces of `piece` bytes, seekable or not.
Found lookInside(const std::string& bytes, const LookInsideLimits& limits = {}, bool seekable = false,
                 std::size_t piece = 1 << 16, bool plainToCaller = false) {
    Found found;
    testing::Collected collected;
    testing::CollectingSink collect(collected);
    std::size_t at = 0;
    const ReadSource read = [&](std::uint8_t* into, std::size_t max) {
        const std::size_t n = std::min({max, piece, bytes.size() - at});
        std::memcpy(into, bytes.data() + at, n);
        at += n;
        return n;
    };
    const SeekSource seek = [&](std::int64_t offset, int whence) -> std::int64_t {
        const auto base = static_cast<std::int64_t>(whence == SEEK_SET ? 0 : whence == SEEK_CUR ? at : bytes.size());
        if (base + offset < 0 || base + offset > static_cast<std::int64_t>(bytes.size())) return -1;
        at = static_cast<std::size_t>(base + offset);
        return base + offset;
    };
    found.outcome = LookInside(read, seekable ? seek : SeekSource(), bytes.size(), plainToCaller, collect, limits);
    found.places = collected.places;
    found.warnings = collected.warnings;
    return found;
}

const std::string kLetter = "To: erin@example.com\nCc: frank@example.org\n";
const std::vector<std::string> kLetterPlaces = {"|erin@example.com|4", "|frank@example.org|25"};

std::vector<std::string> placedIn(const std::string& member, std::vector<std::string> places) {
    for (std::string& place : places) place = member + place;
    return places;
}

TEST(LookInside, EveryCompressedStreamGivesWhatItsDecompressedBytesGive) {
    std::mt19937 random(42);
    const std::vector<std::pair<const char*, int>> filters = {
        {"gzip", ARCHIVE_FILTER_GZIP}, {"bzip2", ARCHIVE_FILTER_BZIP2}, {"xz", ARCHIVE_FILTER_XZ},
        {"zstd", ARCHIVE_FILTER_ZSTD}, {"lz4", ARCHIVE_FILTER_LZ4},     {"compress", ARCHIVE_FILTER_COMPRESS},
    };
    std::vector<std::string> sources = {kLetter, widened(kLetter, false)};
    for (int i = 0; i < 6; ++i) sources.push_back(testing::RandomAddressBytes(random, 11 + random() % 300000));
    for (const std::string& plain : sources) {
        const Found direct = lookInside(plain, {}, false, plain.size() + 1);
        ASSERT_FALSE(direct.outcome.plain);
        for (const auto& [name, filter] : filters) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(plain.size()) + " bytes");
            const Found found = lookInside(compressed(filter, plain), {}, false, 977);
            EXPECT_EQ(found.places, direct.places);
            EXPECT_EQ(found.outcome.ats, direct.outcome.ats);
            EXPECT_TRUE(found.warnings.empty());
        }
    }
}

TEST(LookInside, EachArchiveMemberIsAFileOfItsOwn) {
    const Files files = {{"docs/letter.txt", kLetter}, {"notes/wide.txt", "\xff\xfe" + widened(kLetter, false)}};
    const std::vector<std::string> expected = [] {
        std::vector<std::string> all = placedIn("docs/letter.txt", kLetterPlaces);
        all.push_back("notes/wide.txt|erin@example.com|10");
        all.push_back("notes/wide.txt|frank@example.org|52");
        return all;
    }();
    const std::vector<std::tuple<const char*, int, std::vector<int>>> kinds = {
        {"zip", ARCHIVE_FORMAT_ZIP, {}},
        {"tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {}},
        {"tar.gz", ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_GZIP}},
        {"tar.xz", ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_XZ}},
        {"7z", ARCHIVE_FORMAT_7ZIP, {}},
        {"cpio", ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, {}},
        {"iso", ARCHIVE_FORMAT_ISO9660, {}},
    };
    for (const auto& [name, format, filters] : kinds) {
        for (const bool seekable : {false, true}) {
            SCOPED_TRACE(std::string(name) + (seekable ? ", seekable" : ", streamed"));
            const std::string bytes =
                archiveOf(format, filters, files, format == ARCHIVE_FORMAT_ISO9660 ? "rockridge" : nullptr);
            Found found = lookInside(bytes, {}, seekable);
            std::sort(found.places.begin(), found.places.end());
            // ISO 9660 names are upper-cased without Rock Ridge; it is on here.
            EXPECT_EQ(found.places, expected);
            EXPECT_TRUE(found.warnings.empty()) << found.warnings.front();
        }
    }
}

TEST(LookInside, NestedContainersNameTheirPathAndStopAtTheDepthLimit) {
    const std::string inner = archiveOf(ARCHIVE_FORMAT_ZIP, {}, {{"letter.txt", kLetter}});
    const std::string middle = archiveOf(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_GZIP}, {{"inner.zip", inner}});
    const std::string outer = archiveOf(ARCHIVE_FORMAT_ZIP, {}, {{"middle.tar.gz", middle}});
    EXPECT_EQ(lookInside(outer).places, placedIn("middle.tar.gz!inner.zip!letter.txt", kLetterPlaces));

    LookInsideLimits shallow;
    shallow.depth = 2;
    const Found found = lookInside(outer, shallow);
    // middle.tar.gz is opened (depth 1) and so is its gzip stream (depth 2), not the zip in it.
    ASSERT_EQ(found.warnings.size(), 1U);
    EXPECT_NE(found.warnings[0].find("middle.tar.gz: nested deeper than 2 levels"), std::string::npos)
        << found.warnings[0];
}

TEST(LookInside, PdfFlateStreamsAreScannedApartAndTheRestAsTheFileIs) {
    const std::string flate = deflated("BT (erin@example.com) Tj ET");
    const std::string pdf = "%PDF-1.4\n1 0 obj\n<< /Length " + std::to_string(flate.size()) +
                            " /Filter /FlateDecode >>\nstream\r\n" + flate +
                            "\r\nendstream\nendobj\n2 0 obj\n<< /Length 8 >>\nstream\nfrank@example.org\nendstream\n"
                            "3 0 obj\n<< /Filter [/ASCIIHexDecode /FlateDecode] >>\nstream\n" +
                            deflated("gina@example.net") + "\nendstream\n% by henry@example.com\n";
    const std::size_t frank = pdf.find("frank");
    const std::size_t henry = pdf.find("henry");
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1 << 16}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const Found found = lookInside(pdf, {}, false, piece);
        EXPECT_EQ(found.places, (std::vector<std::string>{"stream-1|erin@example.com|4",
                                                          "|frank@example.org|" + std::to_string(frank),
                                                          "|henry@example.com|" + std::to_string(henry)}));
    }
}

TEST(LookInside, APdfStreamStoppedByALimitLeavesNothingBehind) {
    // Under LeakSanitizer, an inflater left open by the stop would show as a leak.
    const std::string flate = deflated(std::string(4 << 20, 'x') + " ann@example.com");
    const std::string pdf = "%PDF-1.4\n1 0 obj\n<< /Filter /FlateDecode >>\nstream\n" + flate + "\nendstream\n";
    LookInsideLimits small;
    small.decodedBytes = 1 << 20;
    for (int round = 0; round < 3; ++round) {
        const Found stopped = lookInside(pdf, small);
        EXPECT_TRUE(stopped.places.empty());
        ASSERT_EQ(stopped.warnings.size(), 1U);
        EXPECT_NE(stopped.warnings[0].find("after 1048576 decoded bytes"), std::string::npos) << stopped.warnings[0];
    }
}

TEST(LookInside, DamagedEncryptedAndBoundlessInputsWarnAndKeepWhatWasDecoded) {
    // A zip cut inside its second member: what came before the cut is still found.
    const std::string zip =
        archiveOf(ARCHIVE_FORMAT_ZIP, {}, {{"a.txt", kLetter}, {"b.txt", kLetter + std::string(20000, 'x')}},
                  "zip:compression=store");
    const Found cut = lookInside(zip.substr(0, zip.rfind(kLetter) + kLetter.size() + 100));
    EXPECT_EQ(cut.places, (std::vector<std::string>{"a.txt|erin@example.com|4", "a.txt|frank@example.org|25",
                                                    "b.txt|erin@example.com|4", "b.txt|frank@example.org|25"}));
    EXPECT_FALSE(cut.warnings.empty());

    const std::string locked =
        archiveOf(ARCHIVE_FORMAT_ZIP, {}, {{"secret.txt", kLetter}}, "zip:encryption=zipcrypt", "password");
    const Found encrypted = lookInside(locked);
    EXPECT_TRUE(encrypted.places.empty());
    EXPECT_EQ(encrypted.warnings, std::vector<std::string>{"secret.txt: skipped: encrypted"});

    // 96 MiB of zeros with an address after them, compressed twice: a few hundred bytes.
    std::string zeros(96 << 20, '\0');
    zeros += " " + kLetter;
    const std::string bomb = compressed(ARCHIVE_FILTER_GZIP, compressed(ARCHIVE_FILTER_GZIP, zeros));
    zeros.clear();
    zeros.shrink_to_fit();
    const Found stopped = lookInside(bomb);
    EXPECT_TRUE(stopped.places.empty());
    ASSERT_EQ(stopped.warnings.size(), 1U);
    EXPECT_NE(stopped.warnings[0].find("expand more than 1000 times"), std::string::npos) << stopped.warnings[0];

    LookInsideLimits generous;
    generous.ratio = 1ULL << 40;
    generous.decodedBytes = 1ULL << 20;
    const Found capped = lookInside(bomb, generous);
    ASSERT_EQ(capped.warnings.size(), 1U);
    EXPECT_NE(capped.warnings[0].find("after 1048576 decoded bytes"), std::string::npos) << capped.warnings[0];
}

std::string base64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 2]);
        const std::size_t available = std::min<std::size_t>(3, bytes.size() - i);
        for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= available ? kDigits[(group >> (18 - 6 * k)) & 63] : '=');
        if (out.size() % 77 == 76) out.push_back('\n');
    }
    return out + "\n";
}

TEST(LookInside, MailPartsAreDecodedAndHeadersScannedAsTheyAre) {
    const std::string attachment = archiveOf(ARCHIVE_FORMAT_ZIP, {}, {{"inner.txt", "zipped zoe@example.com\n"}});
    const std::string message =
        "From: Ann <ann@example.com>\nTo: bob@example.org\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"XX\"\n\n"
        "--XX\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
        "Write to quentin.long.name=\n@example.net or qp=40example.com now\n"
        "--XX\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" +
        base64("base64 body: bea@example.org\n") +
        "--XX\nContent-Type: application/zip\nContent-Transfer-Encoding: base64\n\n" + base64(attachment) + "--XX--\n";
    const std::vector<std::string> expected = {
        "|ann@example.com|",        "|bob@example.org|",         "part-1|quentin.long.name@example.net|9",
        "part-1|qp@example.com|42", "part-2|bea@example.org|13", "part-3!inner.txt|zoe@example.com|7"};
    const auto withoutHeaderOffsets = [](std::vector<std::string> places) {
        for (std::string& place : places)
            if (place.starts_with('|')) place.erase(place.rfind('|') + 1);
        return places;
    };
    EXPECT_EQ(withoutHeaderOffsets(lookInside(message).places), expected);

    const std::string mbox = "From ann@example.com Mon Jan  1 00:00:00 2024\n" + message +
                             "\nFrom carl@example.net Mon Jan  1 00:00:00 2024\nFrom: carl@example.net\n"
                             "MIME-Version: 1.0\nContent-Type: text/plain\n\nhello dan@example.com\n";
    const Found box = lookInside(mbox);
    std::vector<std::string> places = withoutHeaderOffsets(box.places);
    EXPECT_EQ(places.front(), "|ann@example.com|");
    EXPECT_EQ(places.back(), "part-4|dan@example.com|6");
    EXPECT_EQ(std::count(places.begin(), places.end(), "|carl@example.net|"), 2);

    // Header-like text without a MIME header is plain text.
    EXPECT_EQ(lookInside("Subject: hello\n\nWrite to qp=40example.com or erin@example.com\n").places,
              std::vector<std::string>{"|erin@example.com|45"});
}

TEST(LookInside, PlainBytesAreLeftToTheCallerOnlyWhenAsked) {
    const Found left = lookInside(kLetter, {}, false, 1 << 16, true);
    EXPECT_TRUE(left.outcome.plain);
    EXPECT_TRUE(left.places.empty());
    EXPECT_EQ(lookInside(kLetter).places, kLetterPlaces);
    EXPECT_TRUE(lookInside("").places.empty());
}

}  // namespace
}  // namespace quillmark
