// Looking inside vCard and iCalendar text: folded lines unfolded and
// quoted-printable values decoded inside their objects, the addresses at
// their offsets in the file; everything else as it is.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/decode/Container.h"
#include "engine/decode/LookInside.h"
#include "tests/engine/LookInsideFixtures.h"

namespace quillmark {
namespace {

using testing::Found;
using testing::lookInside;

// Takes a copy, so that results can be compared where their order doesn't matter.
std::vector<std::string> sorted(std::vector<std::string> places) {
    std::sort(places.begin(), places.end());
    return places;
}

// Builds the expected place of an address in the file itself, hence nothing before the first bar.
// `text` is the file's own spelling, such as jo=40, because the decoded address may not occur
// there; its first occurrence counts, so it has to be unique up to the wanted spot.
std::string at(const std::string& file, const std::string& text, const std::string& address) {
    return "|" + address + "|" + std::to_string(file.find(text));
}

decode::Kind kindOf(const std::string& bytes) {
    return decode::Classify({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// A byte order mark, blank lines and indentation may come before the first line, case is ignored,
// and the line end may be missing. The object's name has to be whole, so VCARDS is plain, and so
// is a line with other text before BEGIN.
TEST(LookInside, CardsAndCalendarsAreToldByTheirFirstLine) {
    EXPECT_EQ(kindOf("BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n"), decode::Kind::CardOrCalendar);
    EXPECT_EQ(kindOf("\xef\xbb\xbf\r\n  begin:vcalendar\nEND:VCALENDAR\n"), decode::Kind::CardOrCalendar);
    EXPECT_EQ(kindOf("BEGIN:VCARD"), decode::Kind::CardOrCalendar);
    EXPECT_EQ(kindOf("BEGIN:VCARDS\r\n"), decode::Kind::Plain);
    EXPECT_EQ(kindOf("Note: BEGIN:VCARD\r\n"), decode::Kind::Plain);
}

TEST(LookInside, CardsAreUnfoldedAndTheirQuotedPrintableValuesDecoded) {
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:2.1\r\n"
        "EMAIL;INTERNET;QUOTED-PRINTABLE:jo=40example.org\r\n"
        "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:write to pat.long.name=\r\n"
        "@example.net or =\r\n"
        "  kim=40example.com\r\n"
        // A vCard 2.1 folds where a blank is: the blank stays.
        "NOTE:as it is: plain@example.com\r\n and more@example.org\r\n"
        "URL:https://example.com/?u=esc%40example.org\r\n"
        "END:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nEMAIL;TYPE=INTERNET:someone.with.a.long.name@exa\r\n mple.com\r\n"
        "EMAIL:second@exam\r\n\tple.org\r\nEND:VCARD\r\n"
        "after the cards after@example.com\r\n";
    // In the file's order, an address a percent escape spells among them.
    const Found found = lookInside(card, {}, false, 10);
    EXPECT_EQ(found.places, (std::vector<std::string>{
                                at(card, "jo=40", "jo@example.org"),
                                at(card, "pat.long", "pat.long.name@example.net"),
                                at(card, "kim=40", "kim@example.com"),
                                at(card, "plain@", "plain@example.com"),
                                at(card, "more@", "more@example.org"),
                                at(card, "esc%40", "esc@example.org"),
                                at(card, "someone", "someone.with.a.long.name@example.com"),
                                at(card, "second@", "second@example.org"),
                                at(card, "after@", "after@example.com"),
                            }));
    EXPECT_EQ(found.warnings, std::vector<std::string>{});
}

// The last line is folded like the ATTENDEE line but stands after END:VCALENDAR, so it isn't
// joined: x@exa alone is no address and nothing is expected from it. Bare line feeds serve as line
// ends here.
TEST(LookInside, CalendarsAreUnfoldedOnlyInsideTheirObjects) {
    const std::string calendar =
        "\xef\xbb\xbf\nBEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\n"
        "ATTENDEE;CN=Someone With A Long Name;ROLE=REQ-PARTICIPANT:mailto:someone@exa\n mple.com\n"
        "ORGANIZER:mailto:org@example.com\n"
        "END:VEVENT\nEND:VCALENDAR\n"
        "outside x@exa\n mple.org\n";
    const Found found = lookInside(calendar);
    EXPECT_EQ(sorted(found.places),
              sorted({at(calendar, "someone@", "someone@example.com"), at(calendar, "org@", "org@example.com")}));
    EXPECT_EQ(found.warnings, std::vector<std::string>{});
}

// The walk is told each line that decoded: the bytes it holds are its
// decoded text's, not the file's own.
TEST(LookInside, ACardTellsTheWalkWhichLinesDecoded) {
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:plain@example.com\r\nEMAIL:some@exa\r\n mple.com\r\nEND:VCARD\r\n";
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    testing::Collected collected;
    testing::CollectingSink collect(collected);
    std::size_t done = 0;
    LookInsideSource source;
    // Hands out the card piece by piece and returns 0 once all of it is read, which ends the
    // input.
    source.read = [&](std::uint8_t* into, std::size_t max) {
        const std::size_t n = std::min(max, card.size() - done);
        std::memcpy(into, card.data() + done, n);
        done += n;
        return n;
    };
    source.size = card.size();
    source.decodedRange = [&](std::uint64_t begin, std::uint64_t end) { ranges.emplace_back(begin, end); };
    LookInside(source, false, collect);
    const std::size_t line = card.find("EMAIL:");
    // The range is half open and covers the folded line without its final line break: here 50 to
    // 75, 25 bytes in the file for 22 decoded ones. The NOTE line is the same decoded or not, so
    // no range is told for it.
    EXPECT_EQ(ranges, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{line, card.find("\r\nEND")}}));
    EXPECT_EQ(collected.places, (std::vector<std::string>{at(card, "plain@", "plain@example.com"),
                                                          at(card, "some@", "some@example.com")}));
}

// A missing END line loses nothing already read: the folded address still comes out joined, and
// the cut adds one warning and counts as one damage.
TEST(LookInside, ACardCutBeforeItsEndIsDecodedAndSaysSo) {
    const std::string card = "BEGIN:VCARD\r\nEMAIL:some@exa\r\n mple.com\r\nNOTE:x";
    const Found found = lookInside(card);
    EXPECT_EQ(found.places, std::vector<std::string>{at(card, "some@", "some@example.com")});
    ASSERT_EQ(found.warnings.size(), 1U);
    EXPECT_NE(found.warnings[0].find("damaged vCard: it ends before its END line"), std::string::npos);
    EXPECT_EQ(found.damaged, 1U);
}

// An END line that a fold goes on from, text then, is none: the card is cut.
TEST(LookInside, AnEndLineThatAFoldGoesOnFromEndsNoCard) {
    for (const std::string end : {"END:VCARD\rT", "END:VCARD"}) {
        // The blank that starts the last line makes it a fold of the line before. One ending has
        // more text after a lone carriage return, the other is a bare END line; neither may close
        // the card.
        const std::string card = "BEGIN:VCARD\r\nEMAIL:one@example.com\r\n" + end + "\n tail.check@example.com \n";
        const Found found = lookInside(card);
        ASSERT_EQ(found.warnings.size(), 1U) << end;
        EXPECT_NE(found.warnings[0].find("damaged vCard: it ends before its END line"), std::string::npos);
    }
}

// A line too long to hold is scanned as it is.
TEST(LookInside, ACardsLineTooLongToHoldIsScannedAsItIs) {
    // The NOTE line holds over a million characters before its fold. Its address stands whole on
    // the continuation, so a scan of the raw bytes finds it. The EMAIL line after it is split
    // inside its address and found only if unfolded, which shows that the limit costs one line,
    // not the rest of the card.
    const std::string card = "BEGIN:VCARD\r\nNOTE:" + std::string(1 << 20, 'x') + "\r\n long@example.com\r\n" +
                             "EMAIL:short@exa\r\n mple.com\r\nEND:VCARD\r\n";
    const Found found = lookInside(card, {}, false, 4096);
    EXPECT_EQ(sorted(found.places),
              sorted({at(card, "long@", "long@example.com"), at(card, "short@", "short@example.com")}));
    ASSERT_EQ(found.warnings.size(), 1U);
    EXPECT_NE(found.warnings[0].find("longer than"), std::string::npos);
}

TEST(LookInside, CardsAndCalendarsInsideMailAreDecoded) {
    if (!QUILLMARK_MAIL_DECODED) GTEST_SKIP() << "this build decodes no mail parts";
    const std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nEMAIL;QUOTED-PRINTABLE:jo=40example.org\r\nEND:VCARD\r\n";
    const std::string event =
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nATTENDEE:mailto:someone@exa\r\n mple.com\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    // The card and the event each end in a line break, so that the boundary after them starts a
    // line of its own.
    const std::string mail =
        "From: ann@example.com\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
        "--XX\r\nContent-Type: text/x-vcard\r\n\r\n" +
        card + "--XX\r\nContent-Type: text/calendar; method=REQUEST\r\n\r\n" + event + "--XX--\r\n";
    const Found found = lookInside(mail);
    // Offsets in a part count from the part's start, not the mail's: jo=40 is at 49 in the card
    // and someone@ at 47 in the event. The sender's address belongs to the mail itself, so its
    // place is empty and its offset, 6, follows "From: ".
    EXPECT_EQ(sorted(found.places),
              sorted({"part-1|jo@example.org|" + std::to_string(card.find("jo=40")),
                      "part-2|someone@example.com|" + std::to_string(event.find("someone@")), "|ann@example.com|6"}));
    EXPECT_EQ(found.warnings, std::vector<std::string>{});
}

}  // namespace
}  // namespace quillmark
