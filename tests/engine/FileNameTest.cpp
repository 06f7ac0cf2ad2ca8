/*
 * Checks, one table row per run, which file names are accepted for scanning. No file is created:
 * each row pairs a name with its expected answer, and the name is printed when the two differ.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/emails_analyze.h"
#include "engine/io/FolderListing.h"

namespace quillmark {
namespace {

struct NameCase {
    std::string name;
    bool scannable;
};

class ScannableNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ScannableNames, Table) { EXPECT_EQ(IsScannableFile(GetParam().name), GetParam().scannable) << GetParam().name; }

// A .db ending in upper, lower or mixed case and a name ending in a dot are refused. Only the end
// of the last path part counts, so v.db/README and old.db.txt pass.
INSTANTIATE_TEST_SUITE_P(Table, ScannableNames,
                         ::testing::Values(NameCase{"Book.DB", false}, NameCase{"X.Db", false},
                                           NameCase{"notes.", false}, NameCase{"/home/u/mail/.", false},
                                           NameCase{"/home/u/mail/..", false}, NameCase{"/home/u/a.db", false},
                                           NameCase{"list.txt", true}, NameCase{"README", true},
                                           NameCase{"old.db.txt", true}, NameCase{"x.dbf", true},
                                           NameCase{"/home/u/mail/list.txt", true},
                                           NameCase{"/home/u/v.db/README", true}, NameCase{"/home/u/mail/README", true},
                                           NameCase{"", true}));

}  // namespace
}  // namespace quillmark
