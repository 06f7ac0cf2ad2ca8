#pragma once

// What the command line's suites share: a folder of each test's own,
// quillmark-scan run there through the shell, and looking inside compared
// with what a reference reader leaves.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "tests/support/TempFolder.h"

namespace quillmark::testing {

struct Outcome {
    int status;
    std::string out, err;
};

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ScanFolderFixture : public ::testing::Test {
protected:
    // The folder is named `prefix` and the test's name.
    explicit ScanFolderFixture(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        root_ = std::filesystem::path(PrivateTempDir()) /
                (prefix_ + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Runs a shell line in the root, where $SCAN is quillmark-scan; the line
    // sends its standard error to "err" and its status to "status".
    Outcome runLine(const std::string& line) const {
        const std::string command = "cd '" + root_.string() + "' && SCAN='" + QUILLMARK_SCAN + "' && " + line;
        if (std::system(command.c_str()) != 0) return {-1, "", "the shell line failed"};
        const std::string status = slurp(root_ / "status");
        return {status.empty() ? -1 : std::stoi(status), "", slurp(root_ / "err")};
    }

    // Runs quillmark-scan with `arguments` and no file names, leaving its
    // addresses sorted in the file `into` (multisets compare as files).
    Outcome runSorted(const std::string& arguments, const std::string& into) const {
        return runLine("$SCAN --no-filename " + arguments + " > found 2> err; echo $? > status; sort found > " + into);
    }

    // Looks inside `target` and checks that it gives, sorted in "got", what
    // a reference left sorted in "want", without a notice.
    void expectLookInsideGivesWant(const std::string& target) const {
        const Outcome got = runSorted("-z " + target, "got");
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(slurp(root_ / "got"), slurp(root_ / "want"));
    }

    // Whether the independent tool `tool` is on the path.
    static bool installed(const std::string& tool) {
        return std::system(("command -v " + tool + " > /dev/null").c_str()) == 0;
    }

    std::filesystem::path root_;

private:
    std::string prefix_;
};

}  // namespace quillmark::testing
