/*
 * Checks address filtering at two levels: a table of single addresses put straight to the filter,
 * then raw bytes pushed through a buffered scan into an extraction that consults the same kind of
 * filter through a listing check. The second test reads three results: the count, the written text
 * and the rejected addresses.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/Extraction.h"
#include "engine/filter/AddressFilter.h"
#include "engine/scan/BufferedScan.h"

namespace quillmark {
namespace {

struct FilterCase {
    std::string address;
    bool plausible;
};

TEST(AddressFilter, KeepsWhatCouldBeMailAndDropsTheRest) {
    const AddressFilter filter;
    // The two generated rows sit on either side of the DNS label limit: 63 letters pass, 64 fail.
    const FilterCase cases[] = {
        // Real addresses.
        {"ann@example.com", true},
        {"first.last@mail.example.co.uk", true},
        {"x@shop.com.au", true},
        {"info@company.photography", true},
        {"post@xn--80ak6aa92e.xn--p1ai", true},
        {"Ann.Smith@EXAMPLE.ORG", true},
        {"a-b_c@sub-domain.example.net", true},
        {"debian-devel@lists.debian.org", true},
        // Symbol versions, file names, build paths.
        {"free@GLIBC_2.2.5", false},
        {"icon@2x.png", false},
        {"mips1@c0.d", false},
        {"ca@valencia.po", false},
        {"memcpy@GLIBC_2.14", false},
        {"name@host.local", false},
        // Suffixes alone, numbers, bad labels.
        {"someone@co.uk", false},
        {"someone@com", false},
        {"user@1.2.3.4", false},
        {"user@host.123", false},
        {"user@under_score.com", false},
        {"user@-lead.com", false},
        {"user@trail-.com", false},
        {"user@a..com", false},
        {"user@" + std::string(64, 'l') + ".com", false},
        {"user@" + std::string(63, 'l') + ".com", true},
        // Local parts.
        {".dot@example.com", false},
        {"dot.@example.com", false},
        {"do..t@example.com", false},
    };
    // EXPECT_EQ lets the loop run on after a mismatch, and the streamed address tells which row
    // failed.
    for (const FilterCase& c : cases) EXPECT_EQ(filter.isPlausible(c.address), c.plausible) << c.address;
}

TEST(AddressFilter, JudgesAndKeepsLocalPartsWholeWhereTheRuleCutsThem) {
    // As the window's plausible run has it: the filter behind a listing check.
    const AddressFilter filter;
    const ListingCheck listing(filter);
    MemoryStream result;
    Extraction run(result, nullptr, 0, &listing);
    BasicBufferedScan<Extraction> scan(run);
    // Each local part holds a plus sign or an apostrophe and must come out whole, while the comma
    // or full stop after each address must not.
    const std::string bytes = "to: support+desk@example.io, x+y@2x.png, o'neil@example.ie.\r\n";
    scan.push(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    scan.finish();
    EXPECT_EQ(run.finish(), 2U);
    EXPECT_EQ(std::string(result.view()), "support+desk@example.io\r\no'neil@example.ie\r\n");
    EXPECT_EQ(listing.leftOut(), "x+y@2x.png");
}

}  // namespace
}  // namespace quillmark
