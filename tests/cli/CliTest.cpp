#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FolderListing.h"
#include "LastFolder.h"
#include "MemoryStream.h"
#include "emails_analyze.h"

namespace quillmark {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out, err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(::testing::TempDir()) /
                std::string("cli_").append(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "mail" / "sub");
        write(root_ / "mail" / "a.txt", "from ann@example.com to bob@example.org\r\n");
        write(root_ / "mail" / "B.TXT", "cc: carl@site.net, ann@example.com\n");
        write(root_ / "mail" / "x.db", "hidden@example.com in a database file");
        write(root_ / "mail" / "none.htm", "<p>no address here</p>");
        write(root_ / "mail" / "sub" / "deep.txt", "deep@inner.example.com ...");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Runs quillmark-scan in the fixture's root with a shell command line.
    Outcome run(const std::string& arguments, const std::string& input = "") {
        const fs::path out = root_ / "stdout", err = root_ / "stderr", in = root_ / "stdin";
        write(in, input);
        std::string command = "cd '";
        command.append(root_.string()).append("' && timeout 20 ").append(QUILLMARK_SCAN).append(" ").append(arguments);
        command.append(" < '").append(in.string()).append("' > '").append(out.string());
        command.append("' 2> '").append(err.string()).append("'");
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }

    // The bytes the folder tab gathers for `folder` from `start`, from the engine itself.
    std::string engineBatch(const std::string& folder, const std::string& mask, std::size_t start) {
        MemoryStream source, result, batch;
        NullGauge gauge;
        NullPump pump;
        const auto entries = ListFiles(WithTrailingSeparator(folder), mask);
        for (std::size_t i = start; i < entries.size(); ++i) {
            LoadIfScannable(source, entries[i]);
            ExtractToStream(source, result, 0, gauge, pump);
            batch.appendFrom(result);
        }
        return std::string(batch.view());
    }

    fs::path root_;
};

struct CliCase {
    const char* name;
    std::string arguments;
    int status;
    std::string out;  // with the sub-folder entries of "mail" in any order: compared sorted when `sorted`
    bool sorted;
};

class CliCases : public Cli, public ::testing::WithParamInterface<CliCase> {};

std::string sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

TEST_P(CliCases, Table) {
    const CliCase& c = GetParam();
    const Outcome r = run(c.arguments, "stdin: zed@example.com and more\n");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(c.sorted ? sortedLines(r.out) : r.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliCases,
    ::testing::Values(
        CliCase{"one_file", "mail/a.txt", 0, "ann@example.com\nbob@example.org\n", false},
        CliCase{"explicit_db_file_is_scanned", "mail/x.db", 0, "hidden@example.com\n", false},
        CliCase{"no_address", "mail/none.htm", 1, "", false},
        CliCase{"stdin", "-", 0, "zed@example.com\n", false},
        CliCase{"file_name_and_offset", "-H -b mail/a.txt", 0, "mail/a.txt:5:ann@example.com\nmail/a.txt:24:bob@example.org\n", false},
        CliCase{"folder_skips_db_and_sub_folders", "mail", 0,
                "ann@example.com\nann@example.com\nbob@example.org\ncarl@site.net\n", true},
        CliCase{"mask_any_case", "--mask '*.txt' mail", 0,
                "ann@example.com\nann@example.com\nbob@example.org\ncarl@site.net\n", true},
        CliCase{"recursive", "-r --mask '*.txt' mail", 0,
                "ann@example.com\nann@example.com\nbob@example.org\ncarl@site.net\ndeep@inner.example.com\n", true},
        CliCase{"unique", "-u mail/a.txt mail/B.TXT", 0, "ann@example.com\nbob@example.org\ncarl@site.net\n", false},
        CliCase{"histogram", "--histogram mail/a.txt mail/B.TXT", 0,
                "      2 ann@example.com\n      1 bob@example.org\n      1 carl@site.net\n", false},
        CliCase{"count", "--count mail/a.txt mail/none.htm", 0, "mail/a.txt:2\nmail/none.htm:0\ntotal:2\n", false},
        CliCase{"missing_file_is_an_error_others_go_on", "missing.txt mail/a.txt", 2,
                "ann@example.com\nbob@example.org\n", false},
        CliCase{"bad_option", "--frobnicate mail", 2, "", false},
        CliCase{"bad_start", "--start abc mail", 2, "", false},
        CliCase{"excluding_modes", "-u --count mail", 2, "", false},
        CliCase{"no_input", "", 2, "", false},
        CliCase{"version", "--version", 0, "quillmark-scan 6.15\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, HelpDocumentsEveryOption) {
    const Outcome r = run("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--recursive", "--mask", "--start", "--result", "--count", "--with-filename",
                               "--byte-offset", "--unique", "--histogram", "--jobs", "--help", "--version"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST_F(Cli, ResultFileHoldsTheWindowsBatchBytes) {
    for (const std::string start : {"0", "2", "$3", "-1", "99"}) {
        const Outcome r = run("--result out.txt --start '" + start + "' mail");
        EXPECT_EQ(r.out, "");
        const std::size_t index = start == "2" ? 2 : start == "$3" ? 3 : start == "0" ? 0 : 100;
        EXPECT_EQ(slurp(root_ / "out.txt"), engineBatch((root_ / "mail").string(), "*.*", index)) << start;
    }
}

TEST_F(Cli, ResultFileIsLeftAloneWhenTheRunFails) {
    write(root_ / "out.txt", "earlier");
    fs::create_symlink("/proc/self/mem", root_ / "mail" / "broken.txt");
    const Outcome r = run("--result out.txt mail");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("broken.txt: "), std::string::npos) << r.err;
    EXPECT_EQ(slurp(root_ / "out.txt"), "earlier");
}

TEST_F(Cli, AnUnreadableFileIsReportedAndTheOthersStillScanned) {
    fs::create_symlink("/proc/self/mem", root_ / "broken.txt");
    const Outcome r = run("broken.txt mail/a.txt");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "ann@example.com\nbob@example.org\n");
    EXPECT_EQ(r.err.rfind("quillmark-scan: broken.txt: ", 0), 0u) << r.err;
}

TEST_F(Cli, AFifoInAFolderIsSkippedNotWaitedFor) {
    ASSERT_EQ(::mkfifo((root_ / "mail" / "pipe.txt").c_str(), 0600), 0);
    const Outcome r = run("--mask '*.txt' mail");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sortedLines(r.out), "ann@example.com\nann@example.com\nbob@example.org\ncarl@site.net\n");
}

TEST_F(Cli, RecursionSurvivesALinkLoop) {
    fs::create_directory_symlink("..", root_ / "mail" / "sub" / "up");
    const Outcome r = run("-r --mask '*.txt' mail");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sortedLines(r.out),
              "ann@example.com\nann@example.com\nbob@example.org\ncarl@site.net\ndeep@inner.example.com\n");
}

TEST_F(Cli, ParallelOutputKeepsTheListOrder) {
    for (int i = 0; i < 40; ++i) {
        const std::string number = std::to_string(i);
        std::string body(static_cast<std::size_t>(1000 + i * 5000), 'x');
        body.append(" file").append(number).append("@example.com ");
        write(root_ / "many" / std::string("f").append(number).append(".txt"), body);
    }
    const Outcome one = run("-j 1 -H many");
    const Outcome four = run("-j 4 -H many");
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(four.out, one.out);
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 40);
}

TEST_F(Cli, LargeFilesAreScannedInPiecesWithTheWholeBufferResult) {
    // Addresses around the 4 MiB piece borders.
    std::string big(9 << 20, 'y');
    for (const std::size_t border : {std::size_t{4} << 20, std::size_t{8} << 20})
        for (const long shift : {-150L, -71L, -70L, -69L, -1L, 0L, 1L, 69L, 70L, 71L, 150L}) {
            const std::string address = std::string(" p").append(std::to_string(shift + 200)).append("@border.example.com ");
            big.replace(static_cast<std::size_t>(static_cast<long>(border) + shift) - 5, address.size(), address);
        }
    big += "end@example.com";
    write(root_ / "big.txt", big);
    const Outcome r = run("big.txt");
    MemoryStream source, result;
    source.write(big);
    NullGauge gauge;
    NullPump pump;
    ExtractToStream(source, result, 0, gauge, pump);
    std::string expected(result.view());
    std::string withoutCr;
    for (const char c : expected)
        if (c != '\r') withoutCr.push_back(c);
    EXPECT_EQ(r.out, withoutCr);
    EXPECT_GE(std::count(r.out.begin(), r.out.end(), '\n'), 10);
}

}  // namespace
}  // namespace quillmark
