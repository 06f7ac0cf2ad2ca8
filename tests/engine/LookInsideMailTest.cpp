// Looking inside mail: parts decoded, headers as they are.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/decode/LookInside.h"
#include "tests/engine/LookInsideFixtures.h"

namespace quillmark {
namespace {

using testing::archiveOf;
using testing::base64;
using testing::Found;
using testing::lookInside;

// The offset 78 adds up the lines before bob: 18 and 34 bytes of headers, 1 for the blank line and
// 25 for the base64 line. That line holds no "@", so a scan of the mail as it lies finds nothing
// in it.
TEST(LookInside, ABuildWithoutMailDecodingScansMailAsItIsAndSaysSo) {
    if (QUILLMARK_MAIL_DECODED) GTEST_SKIP() << "this build decodes mail parts";
    const Found found = lookInside(
        "MIME-Version: 1.0\nContent-Transfer-Encoding: base64\n\nYWxpY2VAZXhhbXBsZS5jb20=\n"
        "bob@example.com\n");
    EXPECT_EQ(found.places, std::vector<std::string>{"|bob@example.com|78"});
    ASSERT_EQ(found.warnings.size(), 1u);
    EXPECT_NE(found.warnings[0].find("mail parts are not decoded by this build"), std::string::npos);
    // Parts left undecoded are told of in a warning but do not count as damage.
    EXPECT_EQ(found.damaged, 0u);
}

TEST(LookInside, MailPartsAreDecodedAndHeadersScannedAsTheyAre) {
    if (!QUILLMARK_MAIL_DECODED) GTEST_SKIP() << "this build decodes no mail parts";
    const std::string attachment = archiveOf(ARCHIVE_FORMAT_ZIP, {}, {{"inner.txt", "zipped zoe@example.com\n"}});
    // Part 1 breaks one address with a quoted-printable soft line break and spells the "@" of
    // another as =40. Part 3 is a zip, so the walk has to go on from a mail part into an archive.
    const std::string message =
        "From: Ann <ann@example.com>\nTo: bob@example.org\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"XX\"\n\n"
        "--XX\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
        "Write to quentin.long.name=\n@example.net or qp=40example.com now\n"
        "--XX\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" +
        base64("base64 body: bea@example.org\n") +
        "--XX\nContent-Type: application/zip\nContent-Transfer-Encoding: base64\n\n" + base64(attachment) + "--XX--\n";
    // Offsets count from the start of the decoded part or member, or of the message where the
    // place is empty. In part 1 "Write to " puts quentin at 9; that address's 29 characters and "
    // or " put qp at 42.
    const std::vector<std::string> expected = {"part-1|qp@example.com|42",  "part-1|quentin.long.name@example.net|9",
                                               "part-2|bea@example.org|13", "part-3!inner.txt|zoe@example.com|7",
                                               "|ann@example.com|11",       "|bob@example.org|32"};
    const auto sorted = [](std::vector<std::string> places) {
        std::sort(places.begin(), places.end());
        return places;
    };
    EXPECT_EQ(sorted(lookInside(message).places), expected);

    const std::string mbox = "From ann@example.com Mon Jan  1 00:00:00 2024\n" + message +
                             "\nFrom carl@example.net Mon Jan  1 00:00:00 2024\nFrom: carl@example.net\n"
                             "MIME-Version: 1.0\nContent-Type: text/plain\n\nhello dan@example.com\n";
    const Found box = lookInside(mbox);
    const std::vector<std::string> places = sorted(box.places);
    // Part numbers run on through the mailbox: the first message holds parts 1 to 3, so the body
    // of the second is part 4.
    EXPECT_EQ(std::count(places.begin(), places.end(), "part-4|dan@example.com|6"), 1);
    // Envelope and header lines are scanned where they lie in the file.
    for (const std::string address : {"ann@example.com", "carl@example.net"}) {
        // ann lies at 5 in the envelope line and, as that line is 46 bytes long, at 46 + 11 = 57
        // in the From header. Each occurrence has to be reported once, at its own offset.
        for (std::size_t at = mbox.find(address); at != std::string::npos; at = mbox.find(address, at + 1)) {
            std::string place = "|";
            place.append(address).append("|").append(std::to_string(at));
            EXPECT_EQ(std::count(places.begin(), places.end(), place), 1) << place;
        }
    }

    // Header-like text without a MIME header is plain text.
    EXPECT_EQ(lookInside("Subject: hello\n\nWrite to qp=40example.com or erin@example.com\n").places,
              std::vector<std::string>{"|erin@example.com|45"});
}

}  // namespace
}  // namespace quillmark
