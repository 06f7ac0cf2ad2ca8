/*
 * Runs the built quillmark-scan as a child process over files laid in root_, the fixture's folder,
 * and checks its exit status, standard output and standard error. Most tests go through run, which
 * keeps the three standard streams as files in root_, or through runLine, whose shell line leaves
 * its own status and err files there; start, readUntil and finish instead keep a live program on a
 * pipe while the test changes files under it. For decoded formats an outside tool makes a document
 * and an outside reader's text is scanned plainly into "want", which has to exist before
 * expectLookInsideGivesWant compares. Commands share root_ within a test, so a later one sees, and
 * may overwrite, what an earlier one left.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/emails_analyze.h"
#include "engine/io/FolderListing.h"
#include "engine/io/MemoryStream.h"
#include "engine/io/PrintableName.h"
#include "engine/settings/LastFolder.h"
#include "tests/cli/ScanFolderFixture.h"
#include "tests/support/HostileFiles.h"

namespace quillmark {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::slurp;

// Makes the parent folders first, so a test can name a file in a folder that does not exist yet.
// An existing file is replaced, and the stream is closed at the end of the statement, so a program
// started next sees all the bytes.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class Cli : public testing::ScanFolderFixture {
protected:
    Cli() : ScanFolderFixture("cli_") {}

    // Lays the small tree that the table and many later tests count on: their expected outputs
    // list its addresses and byte offsets, so changing a file here changes those too.
    void SetUp() override {
        ScanFolderFixture::SetUp();
        fs::create_directories(root_ / "mail" / "sub");
        write(root_ / "mail" / "a.txt", "from ann@example.com to bob@example.org\r\n");
        // ann is here again, which gives the histogram its count of 2 and -u something to drop.
        // carl stands before ann, so the order found differs from sorted order, and the capitals
        // in the name tell a mask that ignores case from --include, which does not.
        write(root_ / "mail" / "B.TXT", "cc: carl@site.net, ann@example.com\n");
        // A scan of the folder passes this file by, while naming it on the command line scans it;
        // the table has a row for both.
        write(root_ / "mail" / "x.db", "hidden@example.com in a database file");
        write(root_ / "mail" / "none.htm", "<p>no address here</p>");
        // Reached only with -r, or by naming the sub-folder.
        write(root_ / "mail" / "sub" / "deep.txt", "deep@inner.example.com ...");
    }

    // Runs quillmark-scan in the fixture's root with a shell command line;
    // `asUser` drops the superuser's rights first, so permissions hold.
    Outcome run(const std::string& arguments, const std::string& input = "", bool asUser = false) {
        // The three files lie in the folder the command runs in, so a scan of "." meets them too;
        // the row with --mask stdout uses that to make the program's own output one of its inputs.
        // The next run overwrites them.
        const fs::path out = root_ / "stdout", err = root_ / "stderr", in = root_ / "stdin";
        // Written even when input is empty, so that the program reads an end of file at once and
        // never the standard input of the test runner.
        write(in, input);
        std::string command = "cd '";
        // Only the paths are quoted. The arguments go to the shell as they are, so a test has to
        // quote its own wildcards, as in '*.txt'. The timeout turns a program that hangs into a
        // failed status rather than a test run that never ends.
        command.append(root_.string()).append("' && timeout 20 ");
        // Permission bits do not hold back the superuser, so a test of a refused folder needs an
        // ordinary user when the suite runs as root. For anyone else the bits hold already, and
        // setpriv could not change the user.
        if (asUser && ::geteuid() == 0) command.append("setpriv --reuid=65534 --regid=65534 --clear-groups ");
        command.append(QUILLMARK_SCAN).append(" ").append(arguments);
        command.append(" < '").append(in.string()).append("' > '").append(out.string());
        command.append("' 2> '").append(err.string()).append("'");
        const int raw = std::system(command.c_str());
        // system gives a wait status, in which an exit status of 2 stands as 512, so it has to be
        // unpacked before it is compared. The -1 for a shell ended by a signal equals no status
        // that a test expects.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }

    // Runs a Python script in the root with Debian's interpreter and modules (then
    // `after`, a shell line, when it succeeded).
    Outcome runPython(const std::string& script, const std::string& after = "") {
        // The quoted 'EOF' keeps the shell from expanding dollar signs and backslashes in the
        // script. The script has to end with a line end, or the closing EOF would not stand on a
        // line of its own. What follows && belongs to the command line before the script's text,
        // so the status written is Python's when it fails and that of `after` otherwise.
        return runLine("/usr/bin/python3 - <<'EOF'" + (after.empty() ? std::string() : " && " + after) +
                       "; echo $? > status\n" + script + "EOF\n");
    }

    // The bytes the folder tab gathers for `folder` from `start`, from the engine itself.
    std::string engineBatch(const std::string& folder, const std::string& mask, std::size_t start) {
        // Joins the extractions of the listed entries in list order, beginning at index `start`. A
        // start at or past the end of the list skips the loop and gives an empty string, which is
        // how callers express a start that selects nothing.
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
};

// One row of the table: a command line as shell text, and the status and standard output it has to
// give.
struct CliCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
    // has to be unique among the rows.
    const char* name;
    std::string arguments;
    // 0 when something was found, 1 when nothing was, 2 for a refused command line or any input
    // that failed, even if other inputs gave addresses.
    int status;
    // A std::string, since names ended by NUL put zero bytes in the output. Rows with such bytes
    // give the length themselves, because a plain literal would end at the first NUL: "mail/a.txt"
    // and its NUL make 11.
    std::string out;  // with the sub-folder entries of "mail" in any order: compared sorted when `sorted`
    bool sorted;
};

// SetUp runs anew for each row, so what one command writes cannot reach the next row.
class CliCases : public Cli, public ::testing::WithParamInterface<CliCase> {};

// Brings output whose folder entries may come in any order into one that can be compared. The
// order is by bytes, so "mail/B.TXT" comes before "mail/a.txt", and repeated lines are kept, so an
// address printed once too often still shows.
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

// Standard input holds an address in every row, so a row that does not ask for "-" also shows that
// the input is left unread.
TEST_P(CliCases, Table) {
    const CliCase& c = GetParam();
    // The target counts from the link's own folder, so mail/sub/up is mail itself. Every row
    // therefore runs with a loop in the tree: without -L the link must not be entered, and with it
    // deep.txt must still be printed once.
    fs::create_directory_symlink("..", root_ / "mail" / "sub" / "up");
    const Outcome r = run(c.arguments, "stdin: zed@example.com and more\n");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(c.sorted ? sortedLines(r.out) : r.out, c.out);
}

// One file prints bare addresses, while several files or a folder put the name first; rows about
// which files are taken therefore pass --no-filename. Of the sizes that must be refused,
// 17179869184G is 2^34 times 2^30, that is 2^64, and the depth 4294967296 is 2^32, each one past
// what 64 and 32 bits hold; 4294967295 is the largest depth and is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, CliCases,
    ::testing::Values(
        CliCase{"one_file", "mail/a.txt", 0, "ann@example.com\nbob@example.org\n", false},
        CliCase{"explicit_db_file_is_scanned", "mail/x.db", 0, "hidden@example.com\n", false},
        CliCase{"no_address", "mail/none.htm", 1, "", false}, CliCase{"stdin", "-", 0, "zed@example.com\n", false},
        CliCase{"file_name_and_offset", "-H -b mail/a.txt", 0,
                "mail/a.txt:5:ann@example.com\nmail/a.txt:24:bob@example.org\n", false},
        CliCase{"folder_skips_db_and_sub_folders", "--no-filename mail", 0,
                "ann@example.com\nann@example.com\nbob@example.org\ncarl@site.net\n", true},
        CliCase{"mask_any_case", "--no-filename --mask '*.txt' mail", 0,
                "ann@example.com\nann@example.com\nbob@example.org\ncarl@site.net\n", true},
        CliCase{"recursive", "--no-filename -r --mask '*.txt' mail", 0,
                "ann@example.com\nann@example.com\nbob@example.org\ncarl@site.net\ndeep@inner.example.com\n", true},
        CliCase{"unique", "-u mail/a.txt mail/B.TXT", 0, "ann@example.com\nbob@example.org\ncarl@site.net\n", false},
        CliCase{"histogram", "--histogram mail/a.txt mail/B.TXT", 0,
                "      2 ann@example.com\n      1 bob@example.org\n      1 carl@site.net\n", false},
        CliCase{"count", "--count mail/a.txt mail/none.htm", 0, "mail/a.txt:2\nmail/none.htm:0\ntotal:2\n", false},
        CliCase{"missing_file_is_an_error_others_go_on", "--no-filename missing.txt mail/a.txt", 2,
                "ann@example.com\nbob@example.org\n", false},
        CliCase{"bad_option", "--frobnicate mail", 2, "", false},
        CliCase{"bad_start", "--start abc mail", 2, "", false},
        CliCase{"excluding_modes", "-u --count mail", 2, "", false}, CliCase{"no_input", "", 2, "", false},
        CliCase{"version", "--version", 0, "quillmark-scan 6.15\n", false},
        CliCase{"stdin_named_twice", "- -", 2, "", false},
        CliCase{"workbook_excludes_other_modes", "--workbook a.xlsx -u mail", 2, "", false},
        CliCase{"recursion_does_not_follow_folder_links", "--no-filename -r --mask '*.txt' mail/sub", 0,
                "deep@inner.example.com\n", false},
        CliCase{"follow_takes_folder_links_once", "--no-filename -r -L --mask '*.txt' mail/sub", 0,
                "ann@example.com\nann@example.com\nbob@example.org\ncarl@site.net\ndeep@inner.example.com\n", true},
        CliCase{"output_file_that_is_an_input_is_refused", "--result mail/a.txt mail/a.txt", 2, "", false},
        CliCase{"standard_output_that_is_an_input_is_refused", "--mask stdout .", 2, "", false},
        CliCase{"bundled_flags_and_equals_values", "-rH --mask=*.txt mail/sub", 0,
                "mail/sub/deep.txt:deep@inner.example.com\n", false},
        CliCase{"attached_job_count", "-j4 mail/a.txt", 0, "ann@example.com\nbob@example.org\n", false},
        CliCase{"names_by_default_for_several_files", "mail/a.txt mail/none.htm", 0,
                "mail/a.txt:ann@example.com\nmail/a.txt:bob@example.org\n", false},
        CliCase{"names_by_default_with_recursion", "-r mail/sub", 0, "mail/sub/deep.txt:deep@inner.example.com\n",
                false},
        CliCase{"files_with_matches", "-l mail", 0, "mail/B.TXT\nmail/a.txt\n", true},
        CliCase{"files_with_matches_ended_by_nul", "-l -0 mail/a.txt mail/none.htm", 0, std::string("mail/a.txt\0", 11),
                false},
        CliCase{"name_ended_by_nul", "-H -0 mail/B.TXT", 0,
                std::string("mail/B.TXT\0carl@site.net\nmail/B.TXT\0ann@example.com\n", 52), false},
        CliCase{"count_addresses", "-c mail/a.txt mail/none.htm", 0, "mail/a.txt:2\nmail/none.htm:0\n", false},
        CliCase{"count_addresses_of_one_file", "-c mail/none.htm", 1, "0\n", false},
        CliCase{"json", "--json mail/a.txt", 0,
                "{\"file\":\"mail/a.txt\",\"offset\":5,\"address\":\"ann@example.com\"}\n"
                "{\"file\":\"mail/a.txt\",\"offset\":24,\"address\":\"bob@example.org\"}\n"
                "{\"summary\":{\"files\":1,\"errors\":0,\"addresses\":2,\"ats\":2}}\n",
                false},
        CliCase{"include", "--no-filename --include=*.TXT mail", 0, "ann@example.com\ncarl@site.net\n", true},
        CliCase{"exclude", "--no-filename --exclude B.TXT --exclude x.db mail", 0, "ann@example.com\nbob@example.org\n",
                false},
        CliCase{"sorted_by_path", "--sort=path mail", 0,
                "mail/B.TXT:carl@site.net\nmail/B.TXT:ann@example.com\nmail/a.txt:ann@example.com\n"
                "mail/a.txt:bob@example.org\n",
                false},
        CliCase{"unknown_sort", "--sort=size mail", 2, "", false},
        CliCase{"missing_value", "mail --mask", 2, "", false},
        CliCase{"unknown_bundled_flag", "-rZ mail", 2, "", false},
        CliCase{"listing_modes_exclude_each_other", "-l -c mail", 2, "", false},
        CliCase{"decoding_plain_files_changes_nothing", "-zb mail/a.txt", 0, "5:ann@example.com\n24:bob@example.org\n",
                false},
        CliCase{"decoding_standard_input", "-z -", 0, "zed@example.com\n", false},
        CliCase{"zero_depth", "-z --max-depth=0 mail", 2, "", false},
        CliCase{"bad_decoded_size", "-z --max-decoded=12X mail", 2, "", false},
        CliCase{"bad_ratio", "--max-ratio=-3 mail", 2, "", false},
        // Numbers too large for their setting are refused, not wrapped to 0.
        CliCase{"decoded_size_overflows", "-z --max-decoded=17179869184G mail", 2, "", false},
        CliCase{"depth_overflows", "-z --max-depth=4294967296 mail", 2, "", false},
        CliCase{"largest_depth", "-z --max-depth=4294967295 mail/a.txt", 0, "ann@example.com\nbob@example.org\n",
                false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(Cli, DecodingLooksInsideDocumentsStreamsAndUtf16) {
    // A document made the way office suites make them, a gzip file, UTF-16
    // text and a damaged zip, by Python's own writers and iconv. The members
    // carry a fixed time: the hour 8 puts a "@" byte (0x40) in a zip's time
    // field, which the count of "@" bytes would take in.
    const Outcome made = runPython(
        "import gzip, zipfile\n"
        "def put(z, name, text):\n"
        "    z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), text, zipfile.ZIP_DEFLATED)\n"
        "with zipfile.ZipFile('letter.docx', 'w') as z:\n"
        "    put(z, '[Content_Types].xml', '<Types/>')\n"
        "    put(z, 'word/document.xml', '<w:t>Write to ivy@example.com</w:t>')\n"
        "with gzip.open('log.gz', 'wb') as g:\n"
        "    g.write(b'from jon@example.org\\n' * 2)\n"
        "data = open('letter.docx', 'rb').read()\n"
        "open('cut.zip', 'wb').write(data[:data.find(b'word/document.xml') + 20])\n",
        "printf 'wide: una@example.com\\n' | iconv -t UTF-16 > wide.txt");
    ASSERT_EQ(made.status, 0) << made.err;

    // Compression and the zero bytes of UTF-16 hide the addresses from a plain scan, which shows
    // that what -z finds below comes from decoding.
    const Outcome raw = run("letter.docx log.gz wide.txt");
    EXPECT_EQ(raw.status, 1) << raw.err;
    EXPECT_EQ(raw.out, "");

    const Outcome decoded = run("-zb letter.docx log.gz wide.txt");
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    // Inside a container the offset counts decoded bytes: "<w:t>" and "Write to " make 5 + 9 = 14,
    // and the second line of log.gz begins at 21, so its address is at 26. For the UTF-16 text it
    // counts the file's own bytes: 2 for the byte order mark and 12 for the six characters of
    // "wide: ".
    EXPECT_EQ(decoded.out,
              "letter.docx!word/document.xml:14:ivy@example.com\n"
              "log.gz:5:jon@example.org\nlog.gz:26:jon@example.org\n"
              "wide.txt:14:una@example.com\n");

    const Outcome json = run("-z --json letter.docx");
    EXPECT_EQ(
        json.out,
        "{\"file\":\"letter.docx\",\"member\":\"word/document.xml\",\"offset\":14,\"address\":\"ivy@example.com\"}\n"
        "{\"summary\":{\"files\":1,\"errors\":0,\"addresses\":1,\"ats\":1}}\n");

    // A damaged container is reported, what was read is kept, and the run fails at its end.
    const Outcome cut = run("-z cut.zip log.gz");
    EXPECT_EQ(cut.status, 2) << cut.err;
    // The cut falls 20 bytes after the start of a 17-byte member name, so only 3 bytes of the
    // document's compressed data remain and no address can come from them.
    EXPECT_EQ(cut.out, "log.gz:jon@example.org\nlog.gz:jon@example.org\n");
    EXPECT_NE(cut.err.find("quillmark-scan: cut.zip"), std::string::npos) << cut.err;
}

// Each archive is written by its own format's tool and unpacked by it again:
// looking inside finds exactly the addresses a plain scan of the unpacked
// files finds (a .deb's files as dpkg-deb extracts them, every .gz unpacked;
// an rpm's payload as rpm2cpio gives it).
TEST_F(Cli, ArchivesWrittenByTheirOwnToolsGiveWhatTheirUnpackedFilesGive) {
    // The tool named here is only the one checked for beforehand. The two shell lines run one
    // after the other in root_, and the second has to leave its files under "x", where the plain
    // scan looks.
    const struct {
        const char* archive;
        const char* tool;  // the writer and the unpacker, which must be installed
        const char* write;
        const char* unpack;  // into the folder "x"
    } cases[] = {
        {"demo.deb", "dpkg-deb",
         "mkdir -p pkg/DEBIAN pkg/usr/share/doc/demo && cp a.txt pkg/usr/share/doc/demo/ && gzip -9n -c b.txt > "
         "pkg/usr/share/doc/demo/b.txt.gz && printf 'Package: demo\\nVersion: 1.0\\nArchitecture: all\\n"
         "Maintainer: Ann Example <ann@example.com>\\nDescription: demo\\n' > pkg/DEBIAN/control && "
         "dpkg-deb --root-owner-group -b pkg demo.deb > /dev/null",
         "dpkg-deb -x demo.deb x && dpkg-deb -e demo.deb x/DEBIAN && gunzip -r x"},
        {"files.cab", "gcab", "gcab -c -z files.cab a.txt b.txt", "mkdir x && gcab -x -C x files.cab"},
        // An rpm's header (its packager, description, changelog) is found as
        // the package's own bytes: the reference scans the package too.
        {"demo.rpm", "rpmbuild",
         "rpmbuild --define \"_topdir $PWD/top\" --define \"src $PWD\" -bb demo.rpmbuild > /dev/null && "
         "cp top/RPMS/noarch/demo-1.0-1.noarch.rpm demo.rpm",
         "mkdir x && cp demo.rpm x/whole.rpm && cd x && rpm2cpio ../demo.rpm | bsdtar -xf -"},
        {"files.a", "ar", "ar rc files.a a.txt b.txt", "mkdir x && cd x && ar x ../files.a"},
        {"site.warc", "bsdtar", "bsdtar --format warc -cf site.warc a.txt b.txt",
         "mkdir x && bsdtar -xf site.warc -C x"},
        {"files.xar", "bsdtar", "bsdtar --format xar -cf files.xar a.txt b.txt",
         "mkdir x && bsdtar -xf files.xar -C x"},
        // A self-extracting program, which unpacks itself.
        {"demo.sfx", "unzipsfx",
         "{ head -c 30000 /dev/zero | tr '\\0' x; cat a.txt; } > big.txt && zip -q -9 demo.zip big.txt b.txt && cat "
         "\"$(command -v unzipsfx)\" demo.zip > demo.sfx && zip -qA demo.sfx && "
         "chmod +x demo.sfx",
         "mkdir x && cd x && ../demo.sfx -q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        // A missing tool fails its own case, and the loop goes on, so one run reports every tool
        // that is lacking and still tests the other formats.
        if (!installed(c.tool)) {
            ADD_FAILURE() << c.tool << " is not installed";
            continue;
        }
        // The cases share root_, and most of the unpacking lines call mkdir x, which fails if the
        // folder of the case before is still there.
        fs::remove_all(root_ / "x");
        fs::remove_all(root_ / "pkg");
        write(root_ / "a.txt", "To: dora@example.com, eli@example.org\n");
        write(root_ / "b.txt", "from fay@example.net\n");
        // The build line defines src as the folder it runs in, which is how the install step finds
        // a.txt and b.txt. The packager's address and gil stand only in the package's header, so
        // they are found there or nowhere.
        write(root_ / "demo.rpmbuild",
              "Name: demo\nVersion: 1.0\nRelease: 1\nSummary: demo\nLicense: MIT\n"
              "Packager: Ann Example <ann@example.com>\nBuildArch: noarch\n"
              "%description\ncontact gil@example.org\n"
              "%install\nmkdir -p %{buildroot}/usr/share/doc/demo\n"
              "cp %{src}/a.txt %{src}/b.txt %{buildroot}/usr/share/doc/demo/\n"
              "%files\n/usr/share/doc/demo/a.txt\n/usr/share/doc/demo/b.txt\n");
        // Unpacking starts only if writing succeeded, and adds to err instead of replacing it, so
        // a failure shows the messages of both steps.
        const Outcome made = runLine(std::string(c.write) + " 2> err && " + c.unpack + " 2>> err; echo $? > status");
        ASSERT_EQ(made.status, 0) << made.err;
        const Outcome unpacked = runSorted("-r x", "want");
        ASSERT_EQ(unpacked.status, 0) << unpacked.err;
        // An unpacker that silently gave nothing would leave two empty lists to agree with each
        // other.
        EXPECT_NE(slurp(root_ / "want"), "");
        expectLookInsideGivesWant(c.archive);
    }
}

// PDFs written by their own tools give, looked inside, what a plain scan of
// the text pdftotext reads from them gives, plus the targets of their links.
TEST_F(Cli, PdfsWrittenByTheirOwnToolsGiveWhatPdftotextReadsPlusLinks) {
    // The order matters: packed.pdf is made from the sheet.pdf that the first case leaves in
    // root_.
    const struct {
        const char* pdf;
        const char* tool;  // the writer, which must be installed
        const char* write;
        const char* links;  // link targets, one per line
    } cases[] = {
        // Subset fonts whose glyphs map back through a ToUnicode table.
        {"sheet.pdf", "soffice",
         "soffice -env:UserInstallation=file://$PWD/office --headless --convert-to pdf sheet.csv > /dev/null",
         "link@example.net\n"},
        // The same, its page and link objects inside a compressed object stream.
        {"packed.pdf", "qpdf", "qpdf --object-streams=generate sheet.pdf packed.pdf", "link@example.net\n"},
        // Words split across the content's text arrays.
        {"letter.pdf", "ps2pdf", "groff -Tps -ms letter.ms | ps2pdf - letter.pdf", ""},
    };
    // The doubled quotes are CSV's way to write a quote inside a quoted field. The link's visible
    // text is "write to us", so its address exists only as the link's target and pdftotext does
    // not print it.
    write(root_ / "sheet.csv",
          "name,mail,site\nAlice,alice.smith@example.com,\"=HYPERLINK(\"\"mailto:link@example.net\"\";\"\"write to "
          "us\"\")\"\nBob,bob@sales.example.org,x\n");
    write(root_ / "letter.ms", ".LP\nWrite to alice.smith@example.com or to bob@sales.example.org today.\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdf);
        for (const char* tool : {c.tool, "pdftotext"})
            if (!installed(tool)) FAIL() << tool << " is not installed";
        const Outcome made = runLine(std::string(c.write) + " 2> err; echo $? > status");
        ASSERT_EQ(made.status, 0) << made.err;
        // Builds the expected list from two sources: the addresses in pdftotext's text, and the
        // link targets that it leaves out, printed after them. Sorting puts both in one order.
        const Outcome want = runLine("{ pdftotext " + std::string(c.pdf) + " - | $SCAN -; printf '" + c.links +
                                     "'; } > found 2> err; echo $? > status; sort found > want");
        ASSERT_EQ(want.status, 0) << want.err;
        expectLookInsideGivesWant(c.pdf);
        // Names the addresses outright as well, so the case cannot pass because pdftotext and the
        // scanner both read nothing.
        EXPECT_EQ(slurp(root_ / "got"), "alice.smith@example.com\nbob@sales.example.org\n" + std::string(c.links));
    }
}

// Excel 97-2003 workbooks, OLE2 compound files, written by LibreOffice and
// by our own workbook writer give, looked inside, what a plain scan of the
// cells xlrd reads from them gives.
TEST_F(Cli, CompoundWorkbooksGiveWhatXlrdReadsFromTheirCells) {
    // The second workbook is written by the program under test, so the only tool to look for is a
    // shell. Having xlrd read it checks the writer and the reader against an outside judge, not
    // against each other.
    const struct {
        const char* workbook;
        const char* tool;  // the writer, which must be installed
        const char* write;
    } cases[] = {
        {"contacts.xls", "soffice",
         "soffice -env:UserInstallation=file://$PWD/office --headless --convert-to xls contacts.csv > /dev/null"},
        {"found.xls", "sh", "$SCAN --workbook=found.xls contacts.csv > /dev/null"},
    };
    std::string contacts = "name,mail\n";
    for (int i = 0; i < 60; ++i)
        contacts += "Person " + std::to_string(i) + ",person." + std::to_string(i) + "@example" +
                    std::to_string(i % 7) + ".org\n";
    write(root_ / "contacts.csv", contacts);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workbook);
        if (!installed(c.tool)) FAIL() << c.tool << " is not installed";
        const Outcome made = runLine(std::string(c.write) + " 2> err; echo $? > status");
        ASSERT_EQ(made.status, 0) << made.err;
        // Puts each cell on a line of its own, so text from neighbouring cells cannot run together
        // into an address that no cell holds.
        const Outcome cells = runPython(
            "import xlrd\n"
            "book = xlrd.open_workbook('" +
            std::string(c.workbook) +
            "')\n"
            "with open('cells.txt', 'w') as out:\n"
            "    for sheet in book.sheets():\n"
            "        for row in range(sheet.nrows):\n"
            "            out.writelines(str(value) + '\\n' for value in sheet.row_values(row))\n");
        ASSERT_EQ(cells.status, 0) << cells.err;
        const Outcome want = runSorted("cells.txt", "want");
        ASSERT_EQ(want.status, 0) << want.err;
        const std::string wanted = slurp(root_ / "want");
        // One address for each of the 60 people; a reader that stopped early, or a writer that
        // dropped rows, would otherwise only shorten both lists.
        EXPECT_EQ(std::count(wanted.begin(), wanted.end(), '\n'), 60);
        expectLookInsideGivesWant(c.workbook);
    }
}

// A page spelling its addresses with every reference and escape gives, looked
// inside, what a plain scan of the page gives once Python's html.unescape and
// urllib.parse.unquote have decoded it.
TEST_F(Cli, AnEncodedPageGivesWhatPythonsDecodingOfItGives) {
    write(root_ / "page.html",
          "<!DOCTYPE html>\n<html><body>\n<p>Write to alice&#64;example.com or bob&#x40;example.org,\n"
          "carol&commat;example&period;net, dora&#064;mail&#46;example&#x2E;com.</p>\n"
          "<a href=\"mailto:eve%40example.com?subject=Hi%20there\">mail</a> frank%40sub%2Eexample.org\n"
          "<p>plain gina@example.com and hal@example&#46;com and ivy&lowbar;lee&#64;example.com</p>\n"
          "</body></html>\n");
    // HTML references are decoded first and percent escapes after them, so that an escape brought
    // out by the first step would be decoded by the second.
    const Outcome decoded = runPython(
        "import html, urllib.parse\n"
        "page = open('page.html', encoding='utf-8').read()\n"
        "open('decoded.txt', 'w', encoding='utf-8').write(urllib.parse.unquote(html.unescape(page)))\n");
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const Outcome want = runSorted("decoded.txt", "want");
    ASSERT_EQ(want.status, 0) << want.err;
    expectLookInsideGivesWant("page.html");
    const std::string wanted = slurp(root_ / "want");
    // The nine are alice, bob, carol, dora, eve, frank, gina, hal and ivy_lee. Only gina is
    // spelled without any escape; hal has a plain "@" but an encoded dot, so the plain scan below
    // does not take it.
    EXPECT_EQ(std::count(wanted.begin(), wanted.end(), '\n'), 9);
    // Without looking inside, only the plain addresses.
    EXPECT_EQ(run("page.html").out, "gina@example.com\n");
}

TEST_F(Cli, StandardInputIsReadFromWhereItStandsWithOrWithoutLookingInside) {
    write(root_ / "in.txt", "first@example.com\nsecond@example.org\n");
    for (const char* options : {"", "-z"}) {
        // bash's read takes the first line and leaves the file's offset after it.
        const Outcome r =
            runLine(std::string("{ read -r line; $SCAN ") + options + " - > out; echo $? > status; } < in.txt 2> err");
        EXPECT_EQ(r.status, 0) << options << r.err;
        EXPECT_EQ(slurp(root_ / "out"), "second@example.org\n") << options;
    }
}

TEST_F(Cli, LookingInsideSpoolsInTheTemporaryFolderTheUserNames) {
    // The body is base64: "to bob@example.org\n".
    write(root_ / "letter.eml",
          "From: ann@example.com\nMIME-Version: 1.0\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\n"
          "dG8gYm9iQGV4YW1wbGUub3JnCg==\n");
    // Made empty and used for nothing else, so any file left in it afterwards can only be a spool
    // that was not removed.
    fs::create_directory(root_ / "tmp");
    // Standard input can't be read twice: its mail is copied out first.
    const Outcome spooled = runLine("TMPDIR=\"$PWD/tmp\" $SCAN -z - < letter.eml > out 2> err; echo $? > status");
    EXPECT_EQ(spooled.status, 0) << spooled.err;
    // ann stands readable in the header, and bob exists only once the base64 body is decoded, so
    // both together show that the copied mail was parsed.
    EXPECT_EQ(sortedLines(slurp(root_ / "out")), "ann@example.com\nbob@example.org\n");
    EXPECT_TRUE(fs::is_empty(root_ / "tmp"));  // the spool has no name, and goes when closed

    // The folder "gone" is never made, so the spool cannot be opened. The run must then fail and
    // name its input as "-" instead of falling back to some other folder.
    const Outcome nowhere = runLine("TMPDIR=\"$PWD/gone\" $SCAN -z - < letter.eml > out 2> err; echo $? > status");
    EXPECT_EQ(nowhere.status, 2);
    EXPECT_EQ(nowhere.err, "quillmark-scan: -: cannot make a temporary file: No such file or directory\n");

    // A mail inside an archive is spooled by the decoder worker, which can open no name.
    const Outcome zipped = runPython(
        "import zipfile\n"
        "with zipfile.ZipFile('mail.zip', 'w', zipfile.ZIP_DEFLATED) as z: z.write('letter.eml')\n",
        "TMPDIR=\"$PWD/tmp\" $SCAN -z mail.zip > out 2> err");
    EXPECT_EQ(zipped.status, 0) << zipped.err;
    EXPECT_EQ(sortedLines(slurp(root_ / "out")), "ann@example.com\nbob@example.org\n");
    EXPECT_TRUE(fs::is_empty(root_ / "tmp"));

    // A mail file is parsed where it lies: it needs no temporary file.
    const Outcome inPlace = runLine("TMPDIR=\"$PWD/gone\" $SCAN -z letter.eml > out 2> err; echo $? > status");
    // The same missing folder as in the failing run above, so success here shows that no spool was
    // asked for.
    EXPECT_EQ(inPlace.status, 0) << inPlace.err;
    EXPECT_EQ(sortedLines(slurp(root_ / "out")), "ann@example.com\nbob@example.org\n");
}

TEST_F(Cli, DamageInsideAFileIsReportedByPlaceAndFailsTheRun) {
    // Fixtures by Python's writers; tar(1) and Python's zip and gzip readers agree they are damaged.
    const Outcome made = runPython(
        "import gzip, io, tarfile, zipfile\n"
        "b = io.BytesIO()\n"
        "with tarfile.open(fileobj=b, mode='w', format=tarfile.USTAR_FORMAT) as t:\n"
        "    for n, d in [('a.txt', b'ann@example.com\\n'), ('b.txt', b'bob@example.com\\n'), ('c.txt', "
        "b'cat@example.com\\n')]:\n"
        "        i = tarfile.TarInfo(n); i.size = len(d); t.addfile(i, io.BytesIO(d))\n"
        "tar = bytearray(b.getvalue()); tar[1024 + 148] = ord('9'); open('bad.tar', 'wb').write(tar)\n"
        "with zipfile.ZipFile('crc.zip', 'w') as z: z.writestr('a.txt', b'hello zed@example.com\\n')\n"
        "z = bytearray(open('crc.zip', 'rb').read()); z[z.find(b'hello')] = ord('j'); open('crc.zip', 'wb').write(z)\n"
        "g = gzip.compress(b''.join(b'n%d@example.com\\n' % i for i in range(3000)))\n"
        "open('cut.gz', 'wb').write(g[:len(g) // 2])\n"
        "open('after.gz', 'wb').write(gzip.compress(b'in gil@example.com\\n') + b'after hal@example.com\\n')\n"
        "for name, check in [('crc.zip', lambda: zipfile.ZipFile('crc.zip').testzip()),\n"
        "                    ('cut.gz', lambda: gzip.decompress(open('cut.gz', 'rb').read()))]:\n"
        "    try:\n"
        "        assert check() is not None, name\n"
        "    except (EOFError, zipfile.BadZipFile):\n"
        "        pass\n",
        "! tar tf bad.tar > /dev/null 2>&1");
    ASSERT_EQ(made.status, 0) << made.err;

    struct Case {
        const char* file;
        int status;
        const char* firstAddress;
        const char* error;  // the first line on standard error, "" for none
    };
    // Text behind a complete gzip stream is no damage, so after.gz must end with 0 and no message,
    // while the other three end with 2 although they gave addresses.
    for (const Case& c : {Case{"bad.tar", 2, "bad.tar!a.txt:ann@example.com", "bad.tar: Damaged tar archive"},
                          Case{"crc.zip", 2, "crc.zip!a.txt:zed@example.com", "crc.zip!a.txt: ZIP bad CRC"},
                          Case{"cut.gz", 2, "cut.gz:n0@example.com", "cut.gz: cut short"},
                          Case{"after.gz", 0, "after.gz:gil@example.com", ""}}) {
        SCOPED_TRACE(c.file);
        const Outcome r = run(std::string("-z -H ") + c.file);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Only the first line is compared, since cut.gz gives as many of its 3000 addresses as can
        // be decoded before the cut.
        EXPECT_TRUE(r.out.starts_with(std::string(c.firstAddress) + "\n")) << r.out;
        if (*c.error != '\0') {
            // Compares the start of the message: the place and the kind of damage are fixed, and
            // more may follow.
            EXPECT_TRUE(r.err.starts_with("quillmark-scan: " + std::string(c.error))) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
    // Both damaged members' neighbours and the bytes after a stream are found.
    EXPECT_NE(run("-z -H bad.tar").out.find("bad.tar!c.txt:cat@example.com\n"), std::string::npos);
    EXPECT_EQ(run("-z -H after.gz").out, "after.gz:gil@example.com\nafter.gz:hal@example.com\n");
}

// One hostile file costs its budget and a line, never the run: the files
// around it are scanned, its own bytes too, and the run fails.
TEST_F(Cli, AHangingDecoderCostsItsFileItsBudgetAndTheRunGoesOn) {
    write(root_ / "many" / "a.txt", "first ann@example.com\n");
    // The hostile file stands between two ordinary ones. With one job and the order by path, c.txt
    // can only be reached after the decoder of b.pdf has been stopped.
    write(root_ / "many" / "b.pdf", testing::FanOutPdf(40));
    write(root_ / "many" / "c.txt", "last cat@example.com\n");
    const auto started = std::chrono::steady_clock::now();
    const Outcome r = run("-z --max-seconds=2 -j1 --sort=path -H many");
    // Far above the budget of 2 seconds, to allow for a slow machine, and below the 20 seconds
    // after which run would end the program itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_EQ(r.status, 2);
    // The plain scan of the PDF's own bytes sees its comment and its uncompressed form.
    EXPECT_EQ(r.out,
              "many/a.txt:ann@example.com\nmany/b.pdf:own@example.org\nmany/b.pdf:deep@example.org\n"
              "many/c.txt:cat@example.com\n");
    EXPECT_EQ(r.err, "quillmark-scan: many/b.pdf: not looked inside: the decoder ran past 2 s\n");
}

// A worker's findings are held until it has answered the whole file: past
// 64 MiB of them they wait in a temporary file, and all come out in order.
TEST_F(Cli, AFileWithMillionsOfAddressesInsideGivesThemAllThroughItsWorker) {
    const Outcome made = runPython(
        "import gzip\n"
        "open('many.gz', 'wb').write(gzip.compress(b''.join(b'a%d@example.com\\n' % i for i in range(2000000)), 1))\n");
    ASSERT_EQ(made.status, 0) << made.err;
    // Compares checksums of the unsorted output, so a wrong order fails as surely as a lost line,
    // and a failure does not print two million lines. The status kept is that of the counting run
    // alone.
    const Outcome looked = runLine(
        "$SCAN -z many.gz | md5sum > got; zcat many.gz | $SCAN - | md5sum > want; "
        "$SCAN -z -c many.gz > count 2> err; echo $? > status");
    EXPECT_EQ(looked.status, 0) << looked.err;
    EXPECT_EQ(slurp(root_ / "count"), "2000000\n");
    EXPECT_EQ(slurp(root_ / "got"), slurp(root_ / "want"));
}

TEST_F(Cli, MemberNamesCannotForgeLinesOrReachTheTerminalRaw) {
    // A tar archive (Python's writer) whose member names hold a line end, ESC, BEL and CR.
    const Outcome made = runPython(
        "import io, tarfile\n"
        "def add(t, name, data):\n"
        "    info = tarfile.TarInfo(name)\n"
        "    info.size = len(data)\n"
        "    t.addfile(info, io.BytesIO(data))\n"
        "with tarfile.open('names.tar', 'w', format=tarfile.GNU_FORMAT) as t:\n"
        "    add(t, 'a\\nforged.txt:victim@forged.example\\nb', b'to ann@example.com ')\n"
        "    add(t, 'c\\x1b[2J\\x07\\rd\\\\e', b'to bob@example.org ')\n");
    ASSERT_EQ(made.status, 0) << made.err;
    // Members come before the archive's own bytes, so the address that lies in the tar header is
    // last, and its line names no member.
    const Outcome r = run("-z -H names.tar");
    EXPECT_EQ(r.status, 0) << r.err;
    // The address in the first name is also found where it lies, in the archive's own bytes.
    EXPECT_EQ(r.out,
              "names.tar!a\\nforged.txt:victim@forged.example\\nb:ann@example.com\n"
              "names.tar!c\\033[2J\\a\\rd\\\\e:bob@example.org\n"
              "names.tar:victim@forged.example\n");
    // JSON escapes names its own way, as before.
    const Outcome json = run("-z --json names.tar");
    EXPECT_NE(json.out.find("\"member\":\"a\\u000aforged.txt:victim@forged.example\\u000ab\""), std::string::npos)
        << json.out;
}

// Bytes with a C escape take it, and other control bytes become three octal digits, so ESC, 0x1b,
// is \033 and DEL is \177. The backslash is doubled, or a name holding a backslash and an n would
// print the same as one holding a line end. Bytes above 0x7f pass through, so UTF-8 names stay
// readable.
TEST(PrintableName, EscapesControlBytesAsBsdtarDoes) {
    const struct {
        std::string name;
        std::string printed;
    } cases[] = {
        {"plain/name.txt", "plain/name.txt"},   {"a\nb", "a\\nb"},
        {"\r\t\a\b\f\v", "\\r\\t\\a\\b\\f\\v"}, {std::string("nul\0x", 5), "nul\\000x"},
        {"esc\x1b[0m", "esc\\033[0m"},          {"del\x7f", "del\\177"},
        {"back\\slash", "back\\\\slash"},       {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableName(c.name), c.printed) << c.printed;
}

TEST_F(Cli, OutputModesThatExcludeEachOtherAreRefusedByName) {
    write(root_ / "a.txt", "ann@example.com ");
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"--json -u a.txt", "quillmark-scan: --json and -u exclude each other\n"},
        {"-l -c a.txt", "quillmark-scan: -l and -c exclude each other\n"},
        {"--result r.txt --workbook w.xlsx a.txt", "quillmark-scan: --result and --workbook exclude each other\n"},
        {"--histogram --count a.txt", "quillmark-scan: --histogram and --count exclude each other\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        // Takes only the first line, so more text may follow it. With no line end in the output,
        // find gives npos, npos + 1 is 0, and the empty string fails the comparison.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments;
    }
    // The same mode twice is no conflict.
    EXPECT_EQ(run("-u -u a.txt").status, 0);
    // The refusal has to come before any output file is opened, since creating r.txt could destroy
    // an earlier result.
    EXPECT_FALSE(fs::exists(root_ / "r.txt"));
}

TEST_F(Cli, DoubleDashEndsTheOptions) {
    // Without the double dash, a name that begins with "-" would be read as flags.
    write(root_ / "-d.txt", "dash@example.com ");
    const Outcome r = run("-- -d.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "dash@example.com\n");
}

TEST_F(Cli, JsonNamesKeepBytesThatAreNotUtf8) {
    write(root_ / "odd" / "caf\xE9.txt", "x cafe@example.com x");
    const Outcome r = run("--json odd");
    EXPECT_EQ(r.status, 0) << r.err;
    // The byte 0xE9 followed by a dot is not valid UTF-8, so it is written as the lone surrogate
    // U+DC00 + 0xE9 = U+DCE9. This is the form Python's surrogateescape uses, which lets the
    // script below turn it back into the same byte.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "{\"file\":\"odd/caf\\udce9.txt\",\"offset\":2,\"address\":\"cafe@example.com\"}");
    // A reader recovers the name's bytes.
    write(root_ / "read.py",
          "import json,sys\nfor line in open(sys.argv[1]):\n    o=json.loads(line)\n"
          "    if 'file' in o: sys.stdout.buffer.write(o['file'].encode('utf-8','surrogateescape'))\n");
    // Reads the file "stdout" that run left behind, so no other run may come between. The summary
    // line has no "file" key, and the script skips it.
    const Outcome back = runLine("python3 read.py stdout > recovered 2> err; echo $? > status");
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(slurp(root_ / "recovered"), "odd/caf\xE9.txt");
}

TEST_F(Cli, ValidKeepsOnlyPlausibleAddressesInEveryOutput) {
    write(root_ / "mixed.txt",
          "free@GLIBC_2.2.5 icon@2x.png ann@example.com mips1@c0.d bob@Example.CO.UK ann@example.com\r\n");
    // --count gives 6 with --valid too, as it counts the "@" bytes of the line, while -c counts
    // the three addresses that are kept.
    const struct {
        std::string arguments;
        std::string out;
    } cases[] = {
        {"--valid mixed.txt", "ann@example.com\nbob@Example.CO.UK\nann@example.com\n"},
        {"--valid -u mixed.txt", "ann@example.com\nbob@Example.CO.UK\n"},
        {"--valid -c mixed.txt", "3\n"},
        {"--valid --count mixed.txt", "mixed.txt:6\ntotal:6\n"},
        {"--valid -H -b mixed.txt",
         "mixed.txt:29:ann@example.com\nmixed.txt:56:bob@Example.CO.UK\nmixed.txt:74:ann@example.com\n"},
        {"--valid -l mixed.txt mail/none.htm", "mixed.txt\n"},
        {"--valid --result out.txt mixed.txt", ""},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, 0) << c.arguments << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.arguments;
    }
    // Lines of a result file end in CR LF, while the same addresses on standard output end in LF
    // alone.
    EXPECT_EQ(slurp(root_ / "out.txt"), "ann@example.com\r\nbob@Example.CO.UK\r\nann@example.com\r\n");
    write(root_ / "junk.txt", "free@GLIBC_2.2.5 icon@2x.png");
    // When every candidate is turned down the run counts as having found nothing, so scripts can
    // rely on the status.
    EXPECT_EQ(run("--valid junk.txt").status, 1);
}

// A plain scan begins the local part after a "+" or an apostrophe; --valid looks back past them
// and reports it whole. A leading quote or "+" is still dropped, and so is what stands before "="
// or "/", so "a/b+path" gives b+path.
TEST_F(Cli, ValidReportsLocalPartsWholeWhereTheRuleCutsThem) {
    // Sets two local parts on either side of the longest one taken whole. 66 letters and "+b" make
    // 68 characters and are reported in full; "x", 66 letters, "aaa" and "+c" make 72 and fall
    // back to the short form, c.
    const std::string longRun(66, 'a');
    write(root_ / "cut.txt",
          "support+p05@example.io o'neil@example.ie 'quoted@example.com' +lead@example.com\n"
          "https://x.example/p?email=query@example.com a/b+path@example.com mail=eq@example.com\n" +
              longRun + "+b@example.com x" + longRun + "aaa+c@example.com\n");
    // The same text compressed, so the decoded path is held to the same rule as the plain one.
    ASSERT_EQ(runLine("gzip -c cut.txt > cut.gz; echo $? > status").status, 0);
    const std::string plain =
        "p05@example.io\nneil@example.ie\nquoted@example.com\nlead@example.com\nquery@example.com\n"
        "path@example.com\neq@example.com\nb@example.com\nc@example.com\n";
    const std::string whole =
        "support+p05@example.io\no'neil@example.ie\nquoted@example.com\nlead@example.com\n"
        "query@example.com\nb+path@example.com\neq@example.com\n" +
        longRun + "+b@example.com\nc@example.com\n";
    const struct {
        std::string arguments;
        std::string out;
    } cases[] = {
        {"cut.txt", plain},
        {"--valid cut.txt", whole},
        {"-z cut.gz", plain},
        {"-z --valid cut.gz", whole},
        {"--valid -b cut.txt", "0:support+p05@example.io\n23:o'neil@example.ie\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, 0) << c.arguments << ": " << r.err;
        EXPECT_EQ(c.arguments.find("-b") == std::string::npos ? r.out : r.out.substr(0, c.out.size()), c.out)
            << c.arguments;
    }
}

TEST_F(Cli, ResultCanGoToADevice) {
    const Outcome r = runLine("$SCAN --result /dev/stdout mail/a.txt > out 2> err; echo $? > status");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(root_ / "out"), "ann@example.com\r\nbob@example.org\r\n");
    // Standard output appended to a file is written where it stands, as cp writes it: what was there stays.
    const Outcome appended =
        runLine("echo kept > out; $SCAN --result=/dev/stdout mail/a.txt >> out 2> err; echo $? > status; cat out >&2");
    EXPECT_EQ(appended.status, 0) << appended.err;
    // Opening /dev/stdout in a way that empties it, or writing from its start, would lose the line
    // "kept".
    EXPECT_EQ(slurp(root_ / "out"), "kept\nann@example.com\r\nbob@example.org\r\n");
}

// Looks for the bare option names only, so the wording and layout of the help can change without
// touching this test.
TEST_F(Cli, HelpDocumentsEveryOption) {
    const Outcome r = run("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* option :
         {"--recursive", "--mask", "--start", "--result", "--count", "--with-filename", "--byte-offset", "--unique",
          "--histogram", "--jobs", "--help", "--version", "--workbook", "--follow", "--decode", "--max-depth",
          "--max-decoded", "--max-ratio", "--valid"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST_F(Cli, ResultFileHoldsTheWindowsBatchBytes) {
    for (const std::string start : {"0", "2", "$3", "-1", "99"}) {
        // The single quotes keep the shell from expanding "$3" as a parameter of its own, which
        // would hand the program an empty value.
        const Outcome r = run("--result out.txt --start '" + start + "' mail");
        EXPECT_EQ(r.out, "");
        // "2" and "$3" select those indexes, while "-1" and "99" become 100, past the end of this
        // small folder, so both expect an empty result file and not an untouched one.
        const std::size_t index = start == "2" ? 2 : start == "$3" ? 3 : start == "0" ? 0 : 100;
        EXPECT_EQ(slurp(root_ / "out.txt"), engineBatch((root_ / "mail").string(), "*.*", index)) << start;
    }
}

TEST_F(Cli, ResultFileIsLeftAloneWhenTheRunFails) {
    write(root_ / "out.txt", "earlier");
    // A link to /proc/self/mem opens but cannot be read from its start, so it gives a read error
    // even to the superuser, whom permission bits would not stop.
    fs::create_symlink("/proc/self/mem", root_ / "mail" / "broken.txt");
    const Outcome r = run("--result out.txt mail");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("broken.txt: "), std::string::npos) << r.err;
    // Addresses were found in the other files before or after the error, yet a partial result must
    // not replace a complete earlier one.
    EXPECT_EQ(slurp(root_ / "out.txt"), "earlier");
}

TEST_F(Cli, AnUnreadableFileIsReportedAndTheOthersStillScanned) {
    fs::create_symlink("/proc/self/mem", root_ / "broken.txt");
    const Outcome r = run("--no-filename broken.txt mail/a.txt");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "ann@example.com\nbob@example.org\n");
    // rfind with position 0 tests whether the text starts with the given words; the reason after
    // them is the system's and is not compared.
    EXPECT_EQ(r.err.rfind("quillmark-scan: broken.txt: ", 0), 0u) << r.err;
}

TEST_F(Cli, AFifoInAFolderIsSkippedNotWaitedFor) {
    // Opening a FIFO to read waits until someone opens it to write, which nobody does here, so a
    // program that tried would run into the timeout. Skipping it is no error, hence the status 0.
    ASSERT_EQ(::mkfifo((root_ / "mail" / "pipe.txt").c_str(), 0600), 0);
    const Outcome r = run("--no-filename --mask '*.txt' mail");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sortedLines(r.out), "ann@example.com\nann@example.com\nbob@example.org\ncarl@site.net\n");
}

TEST_F(Cli, RecursionReachesNamesLongerThanTheSystemTakesAtOnce) {
    // Twenty folders of 244-byte names, each with a file: the deepest names
    // pass PATH_MAX (4096), which only descriptor-relative calls can reach.
    const Outcome made = runPython(
        "import os\n"
        "fd = os.open('.', os.O_RDONLY)\n"
        "for i in range(1, 21):\n"
        "    name = 'd%02d_' % i + 'x' * 240\n"
        "    os.mkdir(name, dir_fd=fd)\n"
        "    inner = os.open(name, os.O_RDONLY, dir_fd=fd)\n"
        "    os.close(fd)\n"
        "    fd = inner\n"
        "    f = os.open('f.txt', os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)\n"
        "    os.write(f, b'level%d@example.com\\n' % i)\n"
        "    os.close(f)\n");
    ASSERT_EQ(made.status, 0) << made.err;
    // Each level adds 244 bytes and a slash, 245 in all, so 16 levels make 3920 and the 17th
    // passes 4096; the addresses of the last four levels show whether the walk got beyond that.
    const Outcome r = run("-r --no-filename --mask 'f.txt' d01_" + std::string(240, 'x'));
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    EXPECT_EQ(r.err, "");
    std::string expected;
    for (int level = 1; level <= 20; ++level) expected += "level" + std::to_string(level) + "@example.com\n";
    // Both sides are sorted because byte order puts level10 before level2, and the order of the
    // walk is not what is tested here.
    EXPECT_EQ(sortedLines(r.out), sortedLines(expected));
    // The deepest folder is removed the same way, for the fixture's cleanup.
    runPython("import shutil\nshutil.rmtree('d01_' + 'x' * 240)\n");
}

TEST_F(Cli, RecursionGoesAsDeepAsTheTreeWithFewFilesOpen) {
    // 2,000 nested folders, each with a file listed after its sub-folder, walked
    // with 64 descriptors allowed: folders let go are opened again by name.
    constexpr int kDepth = 2000;
    const Outcome made = runPython(
        "import os\n"
        "fd = os.open('.', os.O_RDONLY)\n"
        "os.mkdir('deep', dir_fd=fd)\n"
        "for i in range(" +
        std::to_string(kDepth) +
        "):\n"
        "    inner = os.open('deep' if i == 0 else 'd', os.O_RDONLY, dir_fd=fd)\n"
        "    os.close(fd)\n"
        "    fd = inner\n"
        "    os.mkdir('d', dir_fd=fd)\n"
        "    f = os.open('z.txt', os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)\n"
        "    os.write(f, b'level%d@example.com\\n' % i)\n"
        "    os.close(f)\n");
    ASSERT_EQ(made.status, 0) << made.err;
    // The limit is set in a subshell, so it holds for the scanner and not for the test. Holding
    // one descriptor for each open folder would run out long before level 2000.
    const Outcome r = runLine(
        "(ulimit -n 64 && $SCAN -r --sort=path --no-filename --mask '*.txt' deep > out 2> err;"
        " echo $? > status)");
    const std::string out = slurp(root_ / "out");
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    EXPECT_EQ(r.err, "");
    // The deepest level's file comes first, then each level's on the way back up.
    std::string expected;
    // By path, "d" sorts before "z.txt", so each folder's sub-folder is finished before its own
    // file is printed, and level 1999 comes first.
    for (int level = kDepth - 1; level >= 0; --level) expected += "level" + std::to_string(level) + "@example.com\n";
    EXPECT_EQ(out.size(), expected.size());
    // Compared as a truth value, so that a failure prints the first 200 bytes and not two texts of
    // 2000 lines each.
    EXPECT_TRUE(out == expected) << out.substr(0, 200);
    // Python's usual limit of 1000 nested calls is below the depth of this tree, so it is raised
    // for a removal that goes down folder by folder.
    runPython("import shutil, sys\nsys.setrecursionlimit(20000)\nshutil.rmtree('deep')\n");
}

TEST_F(Cli, FollowingLinksSurvivesALinkLoop) {
    fs::create_directory_symlink("..", root_ / "mail" / "sub" / "up");
    // Followed without a record of the folders already seen, the link would give
    // mail/sub/up/sub/up and so on; the expected list has each file's addresses once.
    const Outcome r = run("--no-filename -r -L --mask '*.txt' mail");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sortedLines(r.out),
              "ann@example.com\nann@example.com\nbob@example.org\ncarl@site.net\ndeep@inner.example.com\n");
}

TEST_F(Cli, ParallelOutputKeepsTheListOrder) {
    for (int i = 0; i < 40; ++i) {
        const std::string number = std::to_string(i);
        // Sizes run from about 1,000 to 196,000 bytes, so four workers finish out of step and
        // output printed as soon as it is ready would come in a different order.
        std::string body(static_cast<std::size_t>(1000 + i * 5000), 'x');
        body.append(" file").append(number).append("@example.com ");
        write(root_ / "many" / std::string("f").append(number).append(".txt"), body);
    }
    const Outcome one = run("-j 1 -H many");
    const Outcome four = run("-j 4 -H many");
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(four.out, one.out);
    // One address for each file, so two empty outputs cannot pass as equal.
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 40);
}

TEST_F(Cli, LargeFilesAreScannedInPiecesWithTheWholeBufferResult) {
    // Addresses around the 4 MiB piece borders.
    std::string big(9 << 20, 'y');
    for (const std::size_t border : {std::size_t{4} << 20, std::size_t{8} << 20})
        for (const long shift : {-150L, -71L, -70L, -69L, -1L, 0L, 1L, 69L, 70L, 71L, 150L}) {
            // With a three-digit number, the "@" is the sixth byte of this text, at index 5.
            // Placing the text 5 bytes before border + shift therefore puts the "@" exactly there:
            // shift 0 gives "p200" with its "@" on the first byte of a new piece.
            const std::string address =
                std::string(" p").append(std::to_string(shift + 200)).append("@border.example.com ");
            big.replace(static_cast<std::size_t>(static_cast<long>(border) + shift) - 5, address.size(), address);
        }
    big += "end@example.com";
    write(root_ / "big.txt", big);
    const Outcome r = run("big.txt");
    MemoryStream source, result;
    source.write(big);
    NullGauge gauge;
    NullPump pump;
    // The engine scans the whole text in one buffer, with no pieces and so no borders, which makes
    // its result the measure for the program's.
    ExtractToStream(source, result, 0, gauge, pump);
    std::string expected(result.view());
    // The engine ends its lines in CR LF and standard output in LF, so the CR bytes are taken out
    // before comparing.
    std::string withoutCr;
    for (const char c : expected)
        if (c != '\r') withoutCr.push_back(c);
    EXPECT_EQ(r.out, withoutCr);
    // Texts placed a byte apart overwrite each other, and the last of each group stays: shifts
    // -150, -69, 1, 71 and 150 at each of the two borders, which makes ten.
    EXPECT_GE(std::count(r.out.begin(), r.out.end(), '\n'), 10);
}

TEST_F(Cli, ErrorsAreReportedWithTheirPathAndReason) {
    write(root_ / "old.txt", "earlier");
    ::chmod((root_ / "old.txt").c_str(), 0444);
    const Outcome readOnly = run("--result old.txt mail/a.txt");
    EXPECT_EQ(readOnly.status, 2);
    EXPECT_EQ(readOnly.err, "quillmark-scan: old.txt: Permission denied\n");
    EXPECT_EQ(slurp(root_ / "old.txt"), "earlier");

    // The output is also an input, so opening it for writing would empty it before it was read.
    // The refusal must come first, and a.txt must keep its bytes.
    const Outcome same = run("--result mail/a.txt mail/a.txt mail/B.TXT");
    EXPECT_EQ(same.err, "quillmark-scan: mail/a.txt: input file is also the output\n");
    EXPECT_EQ(slurp(root_ / "mail" / "a.txt"), "from ann@example.com to bob@example.org\r\n");

    // Writes to /dev/full fail as on a full disk. The few bytes here may wait in a buffer, so the
    // error can appear as late as the last flush, and the program has to check that too.
    const Outcome full = runLine("$SCAN mail/a.txt > /dev/full 2> err; echo $? > status");
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "quillmark-scan: write error: No space left on device\n");
}

TEST_F(Cli, AClosedPipeWithSigpipeIgnoredIsAWriteError) {
    std::string many;
    // Well over a megabyte of output, far more than a pipe holds, so the program is still writing
    // when head has taken its 10 bytes and gone.
    for (int i = 0; i < 100000; ++i) many.append("a").append(std::to_string(i)).append("@example.com ");
    write(root_ / "many.txt", many);
    // An ignored signal stays ignored across exec, so the write returns an error instead of ending
    // the program. The status is saved inside the parentheses, since the pipeline's own status
    // would be that of head.
    const Outcome r = runLine("(trap '' PIPE; $SCAN many.txt 2> err; echo $? > status) | head -c 10 > /dev/null");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quillmark-scan: write error: Broken pipe\n");
}

TEST_F(Cli, AnUnreadableFolderIsAnErrorAndKeepsTheOldResult) {
    write(root_ / "out.txt", "earlier");
    ::chmod(root_.c_str(), 0755);
    fs::create_directories(root_ / "mail" / "locked");
    ::chmod((root_ / "mail" / "locked").c_str(), 0);
    ::chmod((root_ / "out.txt").c_str(), 0666);
    // Run without the superuser's rights, which would open the folder in spite of its mode 0. The
    // root folder was given mode 0755 above so that this user can enter it.
    const Outcome named = run("mail/locked", "", true);
    EXPECT_EQ(named.status, 2);
    EXPECT_EQ(named.err, "quillmark-scan: mail/locked: Permission denied\n");
    const Outcome met = run("-r --result out.txt mail", "", true);
    EXPECT_EQ(met.status, 2);
    EXPECT_NE(met.err.find("mail/locked: Permission denied"), std::string::npos) << met.err;
    // The file's mode lets the ordinary user write to it, so it keeps its text because the run
    // failed and not because it could not be opened.
    EXPECT_EQ(slurp(root_ / "out.txt"), "earlier");
    ::chmod((root_ / "mail" / "locked").c_str(), 0755);
}

TEST_F(Cli, WorkbookHoldsTheHeadingAndOneAddressARow) {
    // The second name is in capitals, so the choice made from the ending must not depend on case.
    for (const std::string name : {"out.xlsx", "OUT.XLS"}) {
        const Outcome r = run("--workbook " + name + " mail/a.txt mail/B.TXT");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        const std::string read = std::string("/usr/bin/python3 ") + READ_WORKBOOK_SCRIPT + " '" +
                                 (root_ / name).string() + "' > '" + (root_ / "read").string() + "'";
        ASSERT_EQ(std::system(read.c_str()), 0);
        // One row for each address found, in the order of the inputs; ann appears twice, as a
        // workbook does not drop repeats.
        EXPECT_EQ(
            slurp(root_ / "read"),
            "{\"sheet\": \"My Sheet Name\", \"rows\": [[\"Email\"], [\"ann@example.com\"], [\"bob@example.org\"], "
            "[\"carl@site.net\"], [\"ann@example.com\"]]}")
            << name;
    }
    const Outcome failed = run("--workbook no/such/dir/x.xls mail/a.txt");
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err, "quillmark-scan: no/such/dir/x.xls: No such file or directory\n");

    // A program installed without its workbook module says so.
    fs::copy_file(QUILLMARK_SCAN, root_ / "alone");
    // The copy in root_ has no module beside it. The run must fail with the module's name in the
    // message and leave no half-made workbook behind.
    const Outcome alone = runLine("./alone --workbook a.xlsx mail/a.txt 2> err; echo $? > status");
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("libquillmark-workbook.so could not be loaded"), std::string::npos) << alone.err;
    EXPECT_FALSE(fs::exists(root_ / "a.xlsx"));
}

// Starts quillmark-scan with its standard output on a pipe the test reads later.
struct Running {
    // The process to wait for; finish collects it and may be called only once for a Running.
    pid_t pid;
    // The read end of the pipe. While nobody reads it, the program stops as soon as the pipe is
    // full, which is how tests hold a scan part way.
    int out;
};

// Runs the program directly, without a shell or a timeout, so the pid is the scanner's own and a
// signal that ends it can be seen. Gives {-1, -1} when no pipe could be made. In the child, 99
// stands for a folder that could not be entered and 98 for a program that could not be started,
// neither of which is a status of the scanner.
Running start(const fs::path& folder, const std::vector<std::string>& arguments, const fs::path& err) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {-1, -1};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeEnds[1], 1);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        // Opened before the change of folder, so a relative path would count from the test's
        // folder and not from `folder`.
        std::freopen(err.c_str(), "w", stderr);
        if (::chdir(folder.c_str()) != 0) ::_exit(99);
        std::vector<char*> argv{const_cast<char*>(QUILLMARK_SCAN)};
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        // execv finds the end of the list by this null pointer. The pointers before it lead into
        // `arguments`, which outlives the call.
        argv.push_back(nullptr);
        ::execv(QUILLMARK_SCAN, argv.data());
        ::_exit(98);
    }
    ::close(pipeEnds[1]);
    // The parent has closed its copy of the write end by now; with it open, a read would never see
    // the end of the output, even after the program was gone.
    return {pid, pipeEnds[0]};
}

// Reads the rest of the output and waits for the end; the exit status, or -signal.
int finish(const Running& running, std::string& out) {
    char buffer[1 << 16];
    // The pipe is emptied before the wait: a program blocked on a full pipe would never exit, and
    // waitpid would wait for it for ever. What is read is added to `out`, so text already there
    // stays.
    for (ssize_t n; (n = ::read(running.out, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(running.out);
    int status = 0;
    ::waitpid(running.pid, &status, 0);
    // Exit statuses are 0 or more, so a negative result always means a signal; a program ended by
    // SIGKILL gives -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Reads the running program's output until it holds `marker`.
std::string readUntil(const Running& running, std::string_view marker) {
    std::string out;
    char buffer[4096];
    // Looks for the marker before it reads again, so it does not block once the marker is there.
    // The text may run on past the marker, and since those bytes have left the pipe, the caller
    // has to keep them. The end of the output also ends the loop, with or without the marker.
    for (ssize_t n; out.find(marker) == std::string::npos && (n = ::read(running.out, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

// Gives at least `bytes` bytes and ends on a whole line. The addresses are all different and begin
// with a0, which the tests use to see that a scan has started.
std::string denseAddresses(std::size_t bytes) {
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text.append("a").append(std::to_string(i)).append("@example.com\n");
    return text;
}

TEST_F(Cli, AFileTruncatedWhileItIsScannedIsAnErrorNotACrash) {
    write(root_ / "first.txt", "first@example.com ");
    write(root_ / "big.txt", denseAddresses(40 << 20));
    // The printer waits on the pipe and the workers on the printer, so once
    // big.txt's first address is out, its scan is held part way in.
    const Running running = start(root_, {"-j1", "--no-filename", "first.txt", "big.txt"}, root_ / "err");
    std::string out = readUntil(running, "a0@example.com\n");
    // Cuts the file to 1 MiB of its 40 while the scan waits on the full pipe, so the rest of the
    // range it expects to read is gone.
    fs::resize_file(root_ / "big.txt", 1 << 20);
    std::string rest;
    // Touching a mapped file beyond its new end raises SIGBUS; if that ended the program, finish
    // would give a negative number and not 2.
    EXPECT_EQ(finish(running, rest), 2);
    out += rest;
    EXPECT_EQ(out.rfind("first@example.com\na0@example.com\n", 0), 0u);
    EXPECT_EQ(slurp(root_ / "err"), "quillmark-scan: big.txt: the file was truncated while it was read\n");
}

TEST_F(Cli, AListedEntryThatBecomesAFifoIsSkippedNotWaitedFor) {
    write(root_ / "one" / "big.txt", denseAddresses(20 << 20));
    write(root_ / "two" / "late.txt", "late@example.com ");
    // Nobody reads the pipe during the sleep, so the single job stalls in one/big.txt once the
    // pipe is full, and two/late.txt is exchanged before its turn comes.
    const Running running = start(root_, {"-j1", "one", "two"}, root_ / "err");
    ::usleep(500 * 1000);
    fs::remove(root_ / "two" / "late.txt");
    // Takes the name the ordinary file had, so whatever was learned about the file earlier is out
    // of date and has to be checked again when it is opened.
    ASSERT_EQ(::mkfifo((root_ / "two" / "late.txt").c_str(), 0600), 0);
    std::string out;
    // Draining the output lets the stalled scan go on to the FIFO; an open that waited for a
    // writer would keep finish from returning.
    EXPECT_EQ(finish(running, out), 0);
    EXPECT_EQ(out.find("late@example.com"), std::string::npos);
    EXPECT_EQ(slurp(root_ / "err"), "");
}

TEST_F(Cli, TrailingDataAfterACompressedStreamIsScannedAsItComesNotHeld) {
    // 96 MiB after a gzip member: a decoder that held them would pass the worker's 40 MiB.
    const Outcome made = runLine(
        "printf 'lead@example.com x' | gzip -c > t.gz && head -c 100663296 /dev/zero | tr '\\0' x >> t.gz && "
        "echo ' tail@example.org' >> t.gz; echo $? > status");
    ASSERT_EQ(made.status, 0);
    // The 96 MiB behind the stream have to stay well above this limit, or a decoder that gathers
    // them would pass as well.
    const Outcome r = run("-z --max-memory=40M t.gz");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "lead@example.com\ntail@example.org\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Cli, RunningOutOfMemoryIsAMessageNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves a very large range of addresses at the start, so the program would
    // fail under ulimit -v before it scanned anything.
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    write(root_ / "big.txt", denseAddresses(64 << 20));
    // ulimit -v counts in KiB, so this allows about 390 MiB. With -u the program has to remember
    // the addresses it has seen, and 64 MiB of this text hold about 3.2 million different ones.
    const Outcome r = runLine("(ulimit -v 400000; $SCAN -j1 -u big.txt > /dev/null 2> err; echo $? > status)");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quillmark-scan: out of memory\n");
    // The result file's lines are gathered in memory first, while the workers
    // run: about 100 MB of them here, past the limit wherever it is reached.
    write(root_ / "bigger.txt", denseAddresses(96 << 20));
    const Outcome result =
        runLine("(ulimit -v 80000; $SCAN -j1 --result out.txt bigger.txt > /dev/null 2> err; echo $? > status)");
    EXPECT_EQ(result.status, 2);
    // The first letter is left out so that the message matches with a capital or a small "o".
    EXPECT_TRUE(result.err.find("ut of memory") != std::string::npos) << result.err;
    EXPECT_EQ(result.err.rfind("quillmark-scan: ", 0), 0u) << result.err;
    // The run failed while it was still gathering lines, so not even an empty result file may
    // appear.
    EXPECT_FALSE(fs::exists(root_ / "out.txt"));
}

}  // namespace
}  // namespace quillmark
