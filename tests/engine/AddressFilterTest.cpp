#include <gtest/gtest.h>

#include <string>

#include "engine/filter/AddressFilter.h"

namespace quillmark {
namespace {

struct FilterCase {
    std::string address;
    bool plausible;
};

TEST(AddressFilter, KeepsWhatCouldBeMailAndDropsTheRest) {
    const AddressFilter filter;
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
    for (const FilterCase& c : cases) EXPECT_EQ(filter.isPlausible(c.address), c.plausible) << c.address;
}

}  // namespace
}  // namespace quillmark
