/*
 * Drives the folder tab of the main window through its widgets: choosing and listing a folder,
 * previewing, counting, extracting, stopping, continuing and saving. A test builds a
 * WindowFixture, queues the answers its dialogs will give, clicks, and then compares labels,
 * panes, form state, files and the recorded errors, notices and beeps. Expected results come from
 * the engine through expectedLines, or from quillmark-scan run on the same folder. A run handles
 * events while it works, so during() is armed before the run starts and acts in the middle of it.
 */
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <fstream>
#include <functional>
#include <memory>

#include "app/ErrorReporting.h"
#include "app/FolderTab.h"
#include "app/Skin.h"
#include "app/TextPane.h"
#include "engine/emails_analyze.h"
#include "engine/io/FolderListing.h"
#include "tests/gui/WindowFixture.h"
#include "tests/support/HostileFiles.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmark::gui;

namespace {

// Two and three addresses, so that the totals tell which files were read: 2 is the first alone, 5
// is both. The commas, semicolon and line ends around the addresses must not turn up in the
// results.
const QByteArray kTwoAddresses = "from ann@example.com to bob@example.org\r\n";
const QByteArray kThreeAddresses = "x carl@site.net, dora@site.net; eve@site.net\r\n";

// The result lines the engine gives for one list entry.
QByteArray expectedLines(const QString& entry) {
    quillmark::MemoryStream source, result;
    quillmark::NullGauge gauge;
    quillmark::NullPump pump;
    // The answer of the load is not looked at. Tests pass whole listings through here, with "."
    // and ".." among the entries, and the extraction then works on whatever the source holds.
    quillmark::LoadIfScannable(source, entry.toStdString());
    quillmark::ExtractToStream(source, result, 0, gauge, pump);
    return QByteArray(result.view().data(), static_cast<qsizetype>(result.view().size()));
}

// A text file of about `size` bytes (1.5 MiB: large enough to be scanned where it lies).
QByteArray largeText(const QByteArray& tag, qsizetype size = 3 << 19) {
    QByteArray text;
    for (int line = 0; text.size() < size; ++line)
        text += "line " + QByteArray::number(line) + " to " + tag + QByteArray::number(line) + "@example.com, more\r\n";
    return text;
}

QByteArray bytesOf(const quillmark::MemoryStream& stream) {
    return QByteArray(stream.view().data(), static_cast<qsizetype>(stream.view().size()));
}

}  // namespace

// Qt Test runs the private slots as tests, in the order they are declared, with init and cleanup
// around each. A slot whose name ends in _data supplies the rows for the test of the same name.
// The helpers above them are no slots and so are not run by themselves.
class FolderTabTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> currentFolder_;

    // The texts are in the order of the rows, so an index into this list is also the row to select
    // and the number the run's FileIndex counts by.
    QStringList entries(WindowFixture& w) {
        QStringList names;
        auto* list = w.find<QListWidget>("sListBox1");
        for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
        return names;
    }

    // Lists the chosen folder through the "*.txt" mask: its files only.
    QStringList listTextFiles(WindowFixture& w) {
        // The mask is read when a folder is listed, so it has to be chosen before Button1 is
        // clicked. It also leaves out "." and "..", which makes entry numbers and file numbers the
        // same.
        QTest::mouseClick(w.find<QRadioButton>("sRadioGroup1_item0"), Qt::LeftButton);
        w.click("Button1");
        return entries(w);
    }

    // Four small files, each with its own addresses.
    static QList<QPair<QString, QByteArray>> fourFiles() {
        return {{"a.txt", kTwoAddresses},
                {"b.txt", kThreeAddresses},
                {"c.txt", "z@example.com x"},
                {"d.txt", "late@example.com x"}};
    }

    // A folder with the given files, chosen through "Select Folder".
    QString chooseFolder(WindowFixture& w, const QList<QPair<QString, QByteArray>>& files) {
        // The files are written and the answer queued before the click, because the click opens
        // the chooser and lists the folder at once. The path returned has no slash at its end,
        // while the form keeps and shows it with one. The listing holds "." and ".." besides the
        // files.
        const QString folder = w.work.filePath("mail");
        QDir().mkpath(folder);
        for (const auto& [name, bytes] : files) w.file("mail/" + name, bytes);
        w.desktop.folderAnswers.push_back(folder);
        w.click("sButton5");
        return folder;
    }

    // A chosen and listed folder with "a.txt" and "broken.txt", which opens as
    // a regular file but fails to read, even for root.
    QString folderWithABrokenFile(WindowFixture& w) {
        const QString folder = chooseFolder(w, {{"a.txt", kTwoAddresses}});
        // Reading starts at address 0 of the process, which is not mapped, so the open succeeds
        // and the read fails. The link is made after the folder was chosen, which is why the
        // folder is listed again.
        QFile::link("/proc/self/mem", folder + "/broken.txt");
        w.click("Button1");
        return folder;
    }

    QByteArray batch(WindowFixture& w) {
        // The QByteArray is a copy: it can be kept and compared after the next run has emptied the
        // stream and written it again.
        const auto view = w.form->state().BatchStream.view();
        return QByteArray(view.data(), static_cast<qsizetype>(view.size()));
    }

    QByteArray pane(WindowFixture& w, const char* name) {
        const std::string_view bytes = w.find<TextPane>(name)->bytes();
        return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }

    // What quillmark-scan OPTIONS --result FILE FOLDER writes, or a failure
    // text that no result equals when it exits other than with 0.
    QByteArray commandLineResult(WindowFixture& w, QStringList options, const QString& folder) {
        // The result file lies beside the scanned folder, not in it, so the scanner cannot come
        // across its own output.
        const QString result = w.work.filePath("cli-result.txt");
        QProcess cli;
        cli.start(QStringLiteral(QUILLMARK_SCAN), options << "--result" << result << folder);
        if (!cli.waitForFinished(20000) || cli.exitCode() != 0)
            return "quillmark-scan failed: " + cli.readAllStandardError();
        return WindowFixture::read(result);
    }

    // What quillmark-scan ARGUMENTS prints: its output, and each line it
    // tells on standard error without its "quillmark-scan: ".
    struct CommandLineRun {
        QByteArray out;
        QStringList told;
    };
    static CommandLineRun commandLine(const QStringList& arguments) {
        QProcess cli;
        cli.start(QStringLiteral(QUILLMARK_SCAN), arguments);
        // The exit code is not looked at here: the folders this is used on hold files that cannot
        // be read, and what counts is the text printed about them.
        cli.waitForFinished(20000);
        CommandLineRun run{cli.readAllStandardOutput(), {}};
        const QByteArray prefix = "quillmark-scan: ";
        // The prefix is cut off so that a line can be compared with a line of the window's notice:
        // "quillmark-scan: /m/cut.gz: cut short" becomes "/m/cut.gz: cut short". The empty piece
        // after the last line end has no prefix and drops out.
        for (const QByteArray& line : cli.readAllStandardError().split('\n'))
            if (line.startsWith(prefix)) run.told << QString::fromUtf8(line.mid(prefix.size()));
        return run;
    }

    // Button3 has to be clicked first; until then the test's own current folder holds no
    // Result.txt.
    QByteArray windowResult() const { return WindowFixture::read(QDir::current().filePath("Result.txt")); }

    // The click returns when the run has ended or was stopped, so callers check the outcome on the
    // next line. Whatever should happen during the run must be arranged before this call.
    void extractFrom(WindowFixture& w, const QString& start) {
        w.find<QLineEdit>("Edit2")->setText(start);
        w.click("sButton4");
    }

    // Runs `action` at the first event-loop turn where `when` holds during a run.
    void during(const std::function<bool()>& when, const std::function<void()>& action) {
        // The condition has to come true before the test ends: the timer belongs to the test
        // object, and the callers' lambdas refer to locals of the test.
        auto* timer = new QTimer(this);
        // An interval of 0 fires whenever the event loop has nothing else to do, so the condition
        // is looked at on each turn that the run gives to events.
        timer->setInterval(0);
        connect(timer, &QTimer::timeout, this, [timer, when, action] {
            if (!when()) return;
            // Stopped before the action, which may let events run itself and would otherwise be
            // entered a second time. The timer is in the middle of its own signal, so it is
            // deleted later and not here.
            timer->stop();
            timer->deleteLater();
            action();
        });
        timer->start();
    }

private slots:
    // Runs write Result.txt to the current folder: each test gets a folder of its own.
    void init() {
        currentFolder_ = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(currentFolder_->path());
    }
    void cleanup() {
        // The process leaves the folder before it is removed, so that it is never left with a
        // current folder that no longer exists.
        QDir::setCurrent(QDir::tempPath());
        currentFolder_.reset();
    }

    void selectFolderListsRemembersAndShowsTheFolder() {
        WindowFixture w;
        w.start();
        const QString folder = chooseFolder(w, {{"a.txt", kTwoAddresses}, {"b.ctt", "none"}});
        // Made after the choice, so it is the second listing, by Button1, that has to show it.
        QDir(folder).mkdir("sub");
        w.click("Button1");
        // Nothing was remembered yet, so the chooser opened on the current folder.
        QCOMPARE(w.desktop.folderStarts, QStringList({QDir::currentPath()}));
        QCOMPARE(QString::fromStdString(w.form->state().FolderPath), folder + "/");
        QCOMPARE(w.text("sLabel2"), "Folder = " + folder + "/");
        QCOMPARE(WindowFixture::read(w.settingsFile()), (folder + "/\r\n").toUtf8());
        // The order of a listing is left open here, hence the sort. The five entries are ".",
        // "..", the two files and "sub": without a mask, folders are listed too.
        QStringList listed = entries(w);
        listed.sort();
        QCOMPARE(listed,
                 QStringList({folder + "/.", folder + "/..", folder + "/a.txt", folder + "/b.ctt", folder + "/sub"}));
        QCOMPARE(w.text("Label2"), QString("Number of Files = 5"));

        // The mask applies to the next listing only; "*.TXT" matches regardless of case.
        QTest::mouseClick(w.find<QRadioButton>("sRadioGroup1_item0"), Qt::LeftButton);
        QCOMPARE(entries(w).size(), 5);
        w.click("Button1");
        QCOMPARE(entries(w), QStringList({folder + "/a.txt"}));
        QCOMPARE(w.text("Label2"), QString("Number of Files = 1"));

        // The chooser opens on the folder it chose last.
        w.click("sButton5");
        // No second answer was queued, so this chooser is cancelled; what is checked is the folder
        // it opened on.
        QCOMPARE(w.desktop.folderStarts.last(), folder);
    }

    void cancellingTheChooserChangesNothing() {
        WindowFixture w;
        // The settings have to be there before start, which reads them.
        w.writeSettings("/remembered/folder/\r\n");
        w.start();
        w.click("sButton5");
        // After a restart the chooser opens on the remembered folder.
        QCOMPARE(w.desktop.folderStarts, QStringList({"/remembered/folder/"}));
        QCOMPARE(QString::fromStdString(w.form->state().FolderPath), QString("/remembered/folder/"));
        QCOMPARE(WindowFixture::read(w.settingsFile()), QByteArray("/remembered/folder/\r\n"));
        // The label shows the bare path of a remembered folder; "Folder = " comes in front once a
        // folder is chosen.
        QCOMPARE(w.text("sLabel2"), QString("/remembered/folder/"));
        QVERIFY(entries(w).isEmpty());
    }

    void aFolderThatCantBeReadSaysSo() {
        WindowFixture w;
        w.start();
        const QString gone = w.work.filePath("gone");
        w.desktop.folderAnswers.push_back(gone);
        w.click("sButton5");
        QCOMPARE(w.desktop.errors, QStringList({"Cannot read folder " + QDir::toNativeSeparators(gone) +
                                                "/: No such file or directory."}));
        QCOMPARE(w.text("Label2"), QString("Number of Files = 0"));
    }

    void aSettingsFileThatCantBeWrittenIsReportedAndStopsBeforeListing() {
        WindowFixture w;
        // A file where the settings folder should be.
        QFile blocker(w.config.filePath("Norvale"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // Closed, so that the file exists on disk before the window tries to use its name as a
        // folder.
        blocker.close();
        w.start();
        const QString folder = chooseFolder(w, {{"a.txt", kTwoAddresses}});
        QCOMPARE(w.desktop.errors, QStringList({"Cannot create file " + w.settingsFile() + "."}));
        // The order of the steps shows here. The path, the label and the pane are already set when
        // the write fails, and the listing that would follow is not reached. The choice still
        // holds: Button1 then lists ".", ".." and a.txt.
        QCOMPARE(QString::fromStdString(w.form->state().FolderPath), folder + "/");
        QCOMPARE(w.text("sLabel2"), "Folder = " + folder + "/");
        QCOMPARE(pane(w, "sRichEdit3"), (folder + "/\n").toUtf8());
        QVERIFY(entries(w).isEmpty());
        w.click("Button1");
        QCOMPARE(entries(w).size(), 3);
    }

    void theChosenFolderIsRememberedAcrossStarts() {
        WindowFixture first;
        first.start();
        const QString folder = chooseFolder(first, {{"a.txt", kTwoAddresses}});
        // The first window is gone before the second starts, but its fixture stays, since it owns
        // the mail folder and the settings file that the second one needs.
        first.form.reset();
        QVERIFY(QFile::exists(first.settingsFile()));

        WindowFixture second;
        second.config.remove();
        // Set after the second fixture is made and before its start: that is when the settings are
        // looked up, and they must be found where the first window wrote them.
        qputenv("XDG_CONFIG_HOME", first.config.path().toLocal8Bit());
        second.start();
        QCOMPARE(QString::fromStdString(second.form->state().FolderPath), folder + "/");
        QCOMPARE(second.text("sLabel2"), folder + "/");
        second.click("Button1");
        QVERIFY(entries(second).contains(folder + "/a.txt"));
    }

    void aMissingFolderListsNothing() {
        WindowFixture w;
        w.writeSettings("/no/such/folder/\r\n");
        w.start();
        w.click("Button1");
        QVERIFY(entries(w).isEmpty());
        QCOMPARE(w.text("Label2"), QString("Number of Files = 0"));
    }

    void selectingAnEntryPreviewsItAndCountsItsAts() {
        WindowFixture w;
        w.start();
        const QString folder = chooseFolder(w, {{"three.txt", "a@b c@d e@f"}});
        auto* list = w.find<QListWidget>("sListBox1");
        // The row is looked up because the order of the entries is not assumed. The label counts
        // from 1, hence file + 1, over three entries: ".", ".." and the file.
        const int file = static_cast<int>(entries(w).indexOf(folder + "/three.txt"));
        list->setCurrentRow(file);
        QCOMPARE(w.text("Label3"), QString("Number of Emails in this file = 3"));
        QCOMPARE(w.text("Label2"), QString("Number of Files = (%1 / 3 )").arg(file + 1));
        QCOMPARE(pane(w, "sRichEdit3"), QByteArray("a@b c@d e@f"));
        // A folder entry can be selected as well. It has to clear both the count and the text of
        // the file shown before it.
        list->setCurrentRow(static_cast<int>(entries(w).indexOf(folder + "/.")));
        QCOMPARE(w.text("Label3"), QString("Number of Emails in this file = 0"));
        QCOMPARE(pane(w, "sRichEdit3"), QByteArray());
    }

    void deleteSelectedRemovesOneEntryAndLeavesTheCount() {
        WindowFixture w;
        w.start();
        chooseFolder(w, {{"a.txt", ""}, {"b.txt", ""}, {"c.txt", ""}});
        const QStringList before = entries(w);
        w.find<QListWidget>("sListBox1")->setCurrentRow(2);
        const QString label = w.text("Label2");
        QCOMPARE(label, QString("Number of Files = (3 / 5 )"));
        w.find<QAction>("DeleteSelected1")->trigger();
        QStringList expected = before;
        expected.removeAt(2);
        QCOMPARE(entries(w), expected);
        // The label still says 5 although four entries are left.
        QCOMPARE(w.text("Label2"), label);
        // After a removal no row is current, which is why the second trigger takes nothing away:
        // pressing twice must not delete two entries.
        QCOMPARE(w.find<QListWidget>("sListBox1")->currentRow(), -1);
        w.find<QAction>("DeleteSelected1")->trigger();
        QCOMPARE(entries(w), expected);
        // The Delete key does what the menu entry does, in the list.
        auto* list = w.find<QListWidget>("sListBox1");
        list->setCurrentRow(0);
        expected.removeAt(0);
        w.form->show();
        // The key press needs the list to have the focus, and for that the window must be active
        // and the list's tab in front.
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        w.find<QTabWidget>("sPageControl1")->setCurrentIndex(1);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(entries(w), expected);
    }

    void countRunCoversTheWholeListAndBeepsOnce() {
        WindowFixture w;
        w.start();
        chooseFolder(w,
                     {{"a.txt", kTwoAddresses}, {"c.txt", kThreeAddresses}, {"x.db", "a@b.cd@e"}, {"tiny.txt", "@@"}});
        // Neither a start index of 3 nor a click on sButton6 with no run to stop may shorten the
        // count. It goes over all six entries, "." and ".." with the four files, and FileIndex
        // ends at 6.
        w.find<QLineEdit>("Edit2")->setText("3");
        w.click("sButton6");
        w.click("Button2");
        QCOMPARE(w.text("Label3"), QString("Total Number of Emails Found = 7"));
        QCOMPARE(w.desktop.beeps, 1);
        QCOMPARE(pane(w, "sRichEdit3"), QByteArray());
        QCOMPARE(w.form->state().FileIndex, 6u);
    }

    // Listing gives the list no current row; the run's first selection is
    // the run's own, not a click that a run in progress refuses.
    void theFirstCountAfterAListingIsNotRefusedAsBusy() {
        WindowFixture w;
        w.start().show();
        QApplication::setActiveWindow(w.form.get());
        // Focus moves as it does for a user only in an active window, and this test is about where
        // the focus goes.
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        w.find<QTabWidget>("sPageControl1")->setCurrentIndex(1);
        chooseFolder(w, {{"a.txt", kTwoAddresses}, {"c.txt", kThreeAddresses}});
        // The button pressed has the focus; greyed out for the run, it must
        // not hand it to the list, which would take its first row as a click.
        w.find<QPushButton>("Button2")->setFocus();
        w.click("Button2");
        QCOMPARE(w.desktop.errors, QStringList());
        // 2 + 3 addresses: the count ran through both files and was not cut short by a refused
        // selection.
        QCOMPARE(w.text("Label3"), QString("Total Number of Emails Found = 5"));
        // After the run the focus is back where it was.
        QCOMPARE(QApplication::focusWidget(), w.find<QPushButton>("Button2"));
    }

    void extractionRunGathersEveryScannableFile() {
        WindowFixture w;
        w.start();
        const QString folder = chooseFolder(w, {{"mail.txt", kTwoAddresses}, {"ARCHIVE.DB", kThreeAddresses}});
        QDir(folder).mkdir("sub");
        w.click("Button1");
        extractFrom(w, "0");
        // ARCHIVE.DB adds neither to the batch nor to the number found: a file with that extension
        // is passed over, in upper case too.
        QCOMPARE(batch(w), QByteArray("ann@example.com\r\nbob@example.org\r\n"));
        QCOMPARE(w.text("Label1"), QString("Total Number of emails Extracted = 2"));
        QCOMPARE(w.text("Label3"), QString("Total Number of Emails Found = 2"));
        QCOMPARE(pane(w, "sRichEdit4"), batch(w));
        // An extraction ends with two beeps, a count with one. The tests use the beeps to tell how
        // many runs came to an end.
        QCOMPARE(w.desktop.beeps, 2);
        // One past the last of five entries: ".", "..", "sub" and the two files.
        QCOMPARE(w.form->state().FileIndex, 5u);
        QCOMPARE(w.form->state().BatchStream.position(), 0);

        w.click("Button3");
        w.click("Button4");
        // Button3 and Button4 write the same bytes; what differs is the name of the file.
        QCOMPARE(WindowFixture::read(QDir::current().filePath("Result.txt")), batch(w));
        QCOMPARE(WindowFixture::read(QDir::current().filePath("Result.csv")), batch(w));
    }

    void theStartIndexIsReadAsThePlatformDoes_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("start");  // -1: nothing processed
        QTest::newRow("2") << "2" << 2;
        QTest::newRow("leading blank") << " 2" << 2;
        QTest::newRow("plus") << "+2" << 2;
        QTest::newRow("dollar hex") << "$2" << 2;
        QTest::newRow("0x hex") << "0x2" << 2;
        QTest::newRow("negative") << "-1" << -1;
        // Three files with "." and ".." make five entries, 0 to 4, so 5 is the first index past
        // the end.
        QTest::newRow("at the count") << "5" << -1;
    }

    void theStartIndexIsReadAsThePlatformDoes() {
        QFETCH(QString, edit);
        QFETCH(int, start);
        WindowFixture w;
        w.start();
        chooseFolder(w, {{"a.txt", kTwoAddresses}, {"b.txt", kThreeAddresses}, {"c.txt", "z@example.com x"}});
        QByteArray expected;
        // The expected text starts at the same entry of the same listing, whatever order the files
        // came in. For an index outside the list it stays empty.
        if (start >= 0)
            for (const QString& entry : entries(w).mid(start)) expected += expectedLines(entry);
        extractFrom(w, edit);
        QCOMPARE(batch(w), expected);
        QCOMPARE(pane(w, "sRichEdit4"), expected);
        QCOMPARE(w.desktop.beeps, 2);
        // An index outside the list is no error: the run ends normally, beeps included, with an
        // empty batch. Text that is not a number is reported instead, as the next test shows.
        QVERIFY(w.desktop.errors.isEmpty());
        if (start >= 0) QCOMPARE(w.text("Label2"), QString("Number of Files = (5 / 5 )"));
    }

    void anInvalidStartIndexIsReported_data() {
        QTest::addColumn<QString>("edit");
        QTest::newRow("letters") << "abc";
        // A blank in front of the number is accepted, one after it is not.
        QTest::newRow("trailing blank") << "2 ";
        QTest::newRow("empty") << "";
    }

    void anInvalidStartIndexIsReported() {
        QFETCH(QString, edit);
        WindowFixture w;
        w.start();
        chooseFolder(w, {{"a.txt", kTwoAddresses}});
        // A complete run first, so that there is a batch and two beeps to compare with. The
        // refused start then leaves the batch empty and adds no beep.
        extractFrom(w, "0");
        w.click("sButton6");
        extractFrom(w, edit);
        QCOMPARE(w.desktop.errors, QStringList({"'" + edit + "' is not a valid integer value."}));
        QCOMPARE(batch(w), QByteArray());
        QCOMPARE(w.text("sButton6"), QString("Stop"));
        QCOMPARE(w.desktop.beeps, 2);
    }

    void stopEndsTheRunAfterTheFileInProgress() {
        WindowFixture w;
        w.start();
        chooseFolder(w, fourFiles());
        // Only files, so that the third entry is scanned and pumps events.
        const QStringList list = listTextFiles(w);
        QCOMPARE(list.size(), 4);
        QByteArray expected;
        for (const QString& entry : list.mid(0, 3)) expected += expectedLines(entry);
        // The label counts from 1, so this is the moment when entry 2 is in progress. Stop lets
        // that file finish: FileIndex becomes 3, and the batch holds the lines of the first three
        // files.
        during([&] { return w.text("Label2") == "Number of Files = (3 / 4 )"; }, [&] { w.click("sButton6"); });
        extractFrom(w, "0");
        QCOMPARE(w.form->state().FileIndex, 3u);
        QCOMPARE(w.text("sButton6"), QString("Continue"));
        QCOMPARE(batch(w), expected);
        QCOMPARE(pane(w, "sRichEdit4"), expected);
        QCOMPARE(w.desktop.beeps, 2);

        // Extract starts afresh from its index, a run to continue or not.
        extractFrom(w, "2");
        QCOMPARE(w.text("sButton6"), QString("Stop"));
        QCOMPARE(w.form->state().FileIndex, 4u);
        QCOMPARE(batch(w), expectedLines(list[2]) + expectedLines(list[3]));
        QCOMPARE(w.desktop.beeps, 4);

        // A new listing changes what a stopped run read: there is nothing to continue.
        during([&] { return w.text("Label2") == "Number of Files = (3 / 4 )"; }, [&] { w.click("sButton6"); });
        extractFrom(w, "0");
        QCOMPARE(w.text("sButton6"), QString("Continue"));
        w.click("Button1");
        QCOMPARE(w.text("sButton6"), QString("Stop"));
        w.click("sButton6");
        QCOMPARE(w.text("sButton6"), QString("Stop"));
        // FileIndex, the beeps and the batch are as the stopped run left them, so the click on
        // sButton6 after the new listing started nothing.
        QCOMPARE(w.form->state().FileIndex, 3u);
        QCOMPARE(w.desktop.beeps, 6);
        QCOMPARE(batch(w), expected);
    }

    void stopThenContinueInTheSameFileDoesNotStop() {
        WindowFixture w;
        w.start();
        chooseFolder(w, {{"a.txt", kTwoAddresses}, {"b.txt", kThreeAddresses}});
        // The second click takes the first one back before the file in progress ends, which is
        // when a stop takes effect. FileIndex 4 shows that all four entries were handled.
        during([&] { return w.text("Label2") == "Number of Files = (2 / 4 )"; },
               [&] {
                   w.click("sButton6");
                   w.click("sButton6");
               });
        extractFrom(w, "0");
        QCOMPARE(w.form->state().FileIndex, 4u);
        QCOMPARE(w.text("sButton6"), QString("Stop"));
    }

    void anEmptyListStillEndsBothRuns() {
        WindowFixture w;
        w.start();
        w.click("Button2");
        QCOMPARE(w.desktop.beeps, 1);
        QCOMPARE(w.text("Label3"), QString("**************"));
        extractFrom(w, "0");
        // One beep from the count and two from the extraction, as for runs that had files to read.
        QCOMPARE(w.desktop.beeps, 3);
        QCOMPARE(pane(w, "sRichEdit4"), QByteArray());
    }

    void savesBeforeAnyRunWriteEmptyFilesAndReplaceOldOnes() {
        WindowFixture w;
        w.start();
        // A longer file from before: a save that wrote over it without shortening it would leave
        // "old" behind.
        QFile old(QDir::current().filePath("Result.txt"));
        old.open(QIODevice::WriteOnly);
        old.write("old");
        old.close();
        w.click("Button3");
        w.click("Button4");
        QCOMPARE(WindowFixture::read(QDir::current().filePath("Result.txt")), QByteArray());
        QCOMPARE(WindowFixture::read(QDir::current().filePath("Result.csv")), QByteArray());
        QVERIFY(w.desktop.errors.isEmpty());
        // Each save says where its file went, with the full path.
        QCOMPARE(w.desktop.notices,
                 QStringList({"Saved to " + QDir::toNativeSeparators(QDir::current().absoluteFilePath("Result.txt")),
                              "Saved to " + QDir::toNativeSeparators(QDir::current().absoluteFilePath("Result.csv"))}));
    }

    void aReadOnlyResultFileIsRefusedAndKept() {
        WindowFixture w;
        w.start();
        // The save goes to the current folder, which is now the fixture's work folder, where the
        // read-only file is.
        QDir::setCurrent(w.work.path());
        const QString result = w.work.filePath("Result.csv");
        w.file("Result.csv", "kept");
        QFile::setPermissions(result, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        w.click("Button4");
        QCOMPARE(w.desktop.errors, QStringList({"Cannot create file " + QDir::toNativeSeparators(result) + "."}));
        // Another place was offered, and declined.
        QCOMPARE(w.desktop.dialogs, QStringList({"ResultCsvDialog"}));
        QVERIFY(w.desktop.notices.isEmpty());
        QCOMPARE(WindowFixture::read(result), QByteArray("kept"));
        // The old file is the only one in the folder: the refused save left no temporary or
        // partial file beside it.
        QCOMPARE(QDir(w.work.path()).entryList(QDir::Files), QStringList({"Result.csv"}));
        QFile::setPermissions(result, QFile::ReadOwner | QFile::WriteOwner);
    }

    void aFifoIsSkippedNeverOpened() {
        WindowFixture w;
        w.start();
        const QString folder = chooseFolder(w, {{"a.txt", kTwoAddresses}});
        // Opening a FIFO to read waits until something opens it to write. Nothing does here, so a
        // run that opened it would hang instead of failing.
        QVERIFY(::mkfifo(QFile::encodeName(folder + "/pipe.txt").constData(), 0600) == 0);
        w.click("Button1");
        extractFrom(w, "0");
        QCOMPARE(batch(w),
                 kTwoAddresses.isEmpty() ? QByteArray() : QByteArray("ann@example.com\r\nbob@example.org\r\n"));
        QVERIFY(w.desktop.errors.isEmpty());
    }

    void resultTxtIsWhatTheCommandLineScannerWrites() {
        WindowFixture w;
        w.start();
        const QString folder = chooseFolder(w, {{"a.txt", kTwoAddresses},
                                                {"b.txt", kThreeAddresses},
                                                {"c.htm", "z@example.com x"},
                                                {"skip.DB", kTwoAddresses}});
        QDir(folder).mkdir("sub");
        w.click("Button1");
        // Both sides count from the start of the listing, so 1 in the edit and --start 1 have to
        // leave out the same entry.
        extractFrom(w, "1");
        w.click("Button3");
        const QByteArray cliResult = commandLineResult(w, {"--start", "1"}, folder);
        // Two empty results would be equal as well, so the batch is checked first.
        QVERIFY(!batch(w).isEmpty());
        QCOMPARE(cliResult, windowResult());
    }

    void namesThatAreNotUtf8AreKeptAsTheirBytes() {
        WindowFixture w;
        w.start();
        const QString folder = chooseFolder(w, {{"a.txt", kTwoAddresses}});
        // "café.txt" in Latin-1: no valid UTF-8 text carries these bytes.
        const std::string latin1 = QFile::encodeName(folder).toStdString() + "/caf\xE9.txt";
        { std::ofstream(latin1, std::ios::binary) << "from latin@example.com x"; }
        w.click("Button1");
        extractFrom(w, "0");
        QVERIFY(batch(w).contains("latin@example.com\r\n"));
        w.click("Button3");
        const QByteArray cliResult = commandLineResult(w, {}, folder);
        QCOMPARE(cliResult, windowResult());

        auto* list = w.find<QListWidget>("sListBox1");
        // The row is found by the part of the name before the odd byte. The count of 1 then shows
        // that selecting the row opened the file whose name has that very byte.
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().startsWith(folder + "/caf")) list->setCurrentRow(row);
        QCOMPARE(w.text("Label3"), QString("Number of Emails in this file = 1"));
        QVERIFY(w.desktop.errors.isEmpty());
    }

    void withoutASettingsLocationSelectFolderStillLists() {
        const QByteArray home = qgetenv("HOME");
        WindowFixture w;
        // Both places the settings could go are taken away before start, which works out the
        // file's name. HOME is given back right after, so that later tests have it.
        qputenv("XDG_CONFIG_HOME", "");
        qunsetenv("HOME");
        w.start();
        qputenv("HOME", home);
        QVERIFY(w.form->state().LastDirFileName.empty());
        const QString folder = chooseFolder(w, {{"a.txt", kTwoAddresses}});
        // Having nowhere to remember the folder is no error, unlike a settings file that cannot be
        // created.
        QVERIFY(w.desktop.errors.isEmpty());
        QCOMPARE(entries(w).size(), 3);
        QCOMPARE(QString::fromStdString(w.form->state().FolderPath), folder + "/");
    }

    void aPreviewThatFailsToLoadLeavesTheSourceEmpty() {
        WindowFixture w;
        w.start();
        const QString folder = folderWithABrokenFile(w);
        const QStringList list = entries(w);
        auto* listBox = w.find<QListWidget>("sListBox1");
        listBox->setCurrentRow(static_cast<int>(list.indexOf(folder + "/a.txt")));
        // The stream first holds a real file, so the 0 below shows that a failed load clears it
        // and does not leave the earlier file's bytes behind a new selection.
        QCOMPARE(w.form->state().SourceStream.size(), kTwoAddresses.size());
        listBox->setCurrentRow(static_cast<int>(list.indexOf(folder + "/broken.txt")));
        QCOMPARE(w.desktop.errors, QStringList({"Cannot open file " + folder + "/broken.txt."}));
        QCOMPARE(w.form->state().SourceStream.size(), 0);
    }

    void closingTheWindowDuringARunEndsTheRun() {
        WindowFixture w;
        w.start();
        w.form->show();
        QList<QPair<QString, QByteArray>> files;
        // 2 MiB in each file, so that the run is still at work when the window is closed.
        for (int i = 0; i < 6; ++i)
            files.append({QString("f%1.txt").arg(i), QByteArray(2 << 20, 'x') + " a@example.com "});
        chooseFolder(w, files);
        QTest::mouseClick(w.find<QRadioButton>("sRadioGroup1_item0"), Qt::LeftButton);
        w.click("Button1");
        during([&] { return w.text("Label2") == "Number of Files = (2 / 6 )"; }, [&] { w.form->close(); });
        extractFrom(w, "0");
        QVERIFY(!w.form->isVisible());
        // The label said entry 2 of 6 at the close, which is index 1: the run gave up in that file
        // and did not count it as done.
        QVERIFY(w.form->state().FileIndex < 2u);
        // A run ended by closing skips the beeps of a normal end, but it still has to clear
        // runInProgress.
        QCOMPARE(w.desktop.beeps, 0);
        QVERIFY(w.desktop.errors.isEmpty());
        QVERIFY(!w.form->state().runInProgress);
    }

    // Stop kills the decoder of the file in progress: a file whose decoder
    // would run for ever ends the run at once, and Continue looks inside it again.
    void stopDuringAHangingLookInsideReturnsWithinASecond() {
        WindowFixture w;
        w.start();
        chooseFolder(w, {{"a.txt", kTwoAddresses},
                         // Listed by the window's mask: what it holds decides how it is read.
                         {"b.txt", QByteArray::fromStdString(quillmark::testing::FanOutPdf(40))}});
        // Ticked before the run, since without it the file would be read as plain text and no
        // decoder would start.
        w.find<QCheckBox>("sCheckBox4")->setChecked(true);
        QTest::mouseClick(w.find<QRadioButton>("sRadioGroup1_item0"), Qt::LeftButton);
        w.click("Button1");
        const QStringList list = entries(w);
        const auto hostile = static_cast<int>(list.indexOf(QRegularExpression(".*b\\.txt$")));
        QVERIFY2(hostile >= 0, qPrintable(list.join(",")));
        QElapsedTimer sinceStop;
        // FileIndex tells when the run has reached the file, and the half second after that lets
        // the decoder get to work. A stop pressed at once might come before there is anything to
        // kill.
        during([&] { return w.form->state().FileIndex == static_cast<std::uint32_t>(hostile); },
               [&] {
                   QTimer::singleShot(500, [&] {
                       sinceStop.start();
                       w.click("sButton6");
                   });
               });
        extractFrom(w, "0");
        // Shows that Stop was really pressed. If the run had ended before the timer fired, the
        // elapsed time would mean nothing.
        QVERIFY(sinceStop.isValid());
        QVERIFY2(sinceStop.elapsed() < 1000, qPrintable(QString::number(sinceStop.elapsed())));
        // The index stays on the interrupted file, so that Continue begins with it again.
        QCOMPARE(w.form->state().FileIndex, static_cast<std::uint32_t>(hostile));
        QCOMPARE(w.text("sButton6"), QString("Continue"));
        // Depending on the order of the listing, a.txt was either finished before the stop or not
        // yet reached.
        QCOMPARE(batch(w), hostile == 1 ? expectedLines(list[0]) : QByteArray());
    }

    // Drops `path` on `target` as a file manager would.
    static void drop(QWidget* target, const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // The drop is worth sending only if the target accepted the drag. A QVERIFY that fails
        // here leaves this helper, not the test that called it.
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
    }

    void aDroppedFolderIsChosenAsSelectFolderWouldChooseIt() {
        for (const char* tab : {"sTabSheet2", "sTabSheet1"}) {
            WindowFixture w;
            w.start();
            const QString folder = w.work.filePath("dropped");
            w.file("dropped/a.txt", kTwoAddresses);
            // A drop lands on the tab in view.
            w.find<QTabWidget>("sPageControl1")->setCurrentWidget(w.find<QWidget>(tab));
            drop(w.find<QWidget>(tab), folder);
            // The folder tab comes to the front for either target, also when the folder was
            // dropped on the first tab.
            QCOMPARE(w.find<QTabWidget>("sPageControl1")->currentIndex(), 1);
            QCOMPARE(w.text("sLabel2"), "Folder = " + folder + "/");
            QCOMPARE(entries(w).size(), 3);
            QCOMPARE(WindowFixture::read(w.settingsFile()), (folder + "/\r\n").toUtf8());
            QVERIFY(w.desktop.errors.isEmpty());
        }
    }

    // A source that honours a move would delete what it dragged: a drop is a copy.
    void aDropIsTakenAsACopyWhateverTheSourceProposes() {
        for (const char* tab : {"sTabSheet2", "sTabSheet1"}) {
            WindowFixture w;
            w.start();
            const QString file = w.file("dragged.txt", kTwoAddresses);
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(file)});
            const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
            QDragEnterEvent enter(QPoint(10, 10), offered, &data, Qt::LeftButton, Qt::NoModifier);
            // The source proposes a move while offering both. Accepting the proposal as it stands
            // would report a move, so the target has to set the copy itself, at the enter and
            // again at the drop.
            enter.setDropAction(Qt::MoveAction);
            QCoreApplication::sendEvent(w.find<QWidget>(tab), &enter);
            QVERIFY(enter.isAccepted());
            QCOMPARE(enter.dropAction(), Qt::CopyAction);
            QDropEvent dropped(QPointF(10, 10), offered, &data, Qt::LeftButton, Qt::NoModifier);
            dropped.setDropAction(Qt::MoveAction);
            QCoreApplication::sendEvent(w.find<QWidget>(tab), &dropped);
            QCOMPARE(dropped.dropAction(), Qt::CopyAction);
            // A source that offers only a move is refused.
            QDragEnterEvent moveOnly(QPoint(10, 10), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w.find<QWidget>(tab), &moveOnly);
            QVERIFY(!moveOnly.isAccepted());
        }
    }

    void aFileDroppedOnTheFolderTabOpensOnTheFirstTab() {
        WindowFixture w;
        w.start();
        const QString file = w.file("dropped.txt", kTwoAddresses);
        w.find<QTabWidget>("sPageControl1")->setCurrentIndex(1);
        drop(w.find<QWidget>("sTabSheet2"), file);
        // The reverse of a dropped folder: a file brings the first tab to the front, whichever tab
        // it landed on.
        QCOMPARE(w.find<QTabWidget>("sPageControl1")->currentIndex(), 0);
        QCOMPARE(w.text("Label5"), "Current File : " + file);
        QVERIFY(w.desktop.errors.isEmpty());
    }

    void escapePressesStopDuringARun() {
        WindowFixture w;
        TForm1& form = w.start();
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        w.find<QTabWidget>("sPageControl1")->setCurrentIndex(1);
        chooseFolder(w, {{"a.txt", kTwoAddresses}, {"b.txt", kThreeAddresses}, {"c.txt", "z@example.com x"}});
        QTest::mouseClick(w.find<QRadioButton>("sRadioGroup1_item0"), Qt::LeftButton);
        w.click("Button1");
        w.find<QPushButton>("sButton4")->setFocus();
        QTest::keyClick(w.find<QPushButton>("sButton4"), Qt::Key_Escape);
        QCOMPARE(w.text("sButton6"), QString("Stop"));  // no run: Escape does nothing
        // This time the key comes while the second of three files is in progress. That file is
        // read to its end, so FileIndex is 2 and one entry is left to continue with.
        during([&] { return w.text("Label2") == "Number of Files = (2 / 3 )"; },
               [&] { QTest::keyClick(w.find<QPushButton>("sButton4"), Qt::Key_Escape); });
        extractFrom(w, "0");
        QCOMPARE(w.text("sButton6"), QString("Continue"));
        QCOMPARE(w.form->state().FileIndex, 2u);
    }

    void plausibleOnlyResultTxtIsWhatTheCommandLineKeeps() {
        WindowFixture w;
        w.start();
        const QString folder = chooseFolder(
            w, {{"a.txt", "free@GLIBC_2.2.5 ann@example.com x"}, {"b.txt", "icon@2x.png mips1@c0.d bob@example.org."}});
        w.find<QCheckBox>("sCheckBox2")->setChecked(true);
        extractFrom(w, "0");
        QCOMPARE(w.text("Label1"), QString("Total Number of emails Extracted = 2"));
        QCOMPARE(w.text("Label3"), QString("Total Number of Emails Found = 5"));
        w.click("Button3");
        const QByteArray cliResult = commandLineResult(w, {"--valid"}, folder);
        QCOMPARE(cliResult, windowResult());
        QVERIFY(cliResult.contains("bob@example.org\r\n"));
        QVERIFY(!cliResult.contains("GLIBC"));
    }

    void lookInsideResultTxtIsWhatTheCommandLineDecodes() {
        WindowFixture w;
        w.start();
        const QString folder =
            chooseFolder(w, {{"a.txt", "plain ann@example.com x"},
                             {"b.txt.gz", WindowFixture::gzipped("packed bob@example.org and cid@example.net\n")}});
        w.find<QCheckBox>("sCheckBox4")->setChecked(true);
        w.click("Button1");
        w.click("Button2");
        // One address in the plain file and two inside the compressed one: the count has to unpack
        // as the extraction does.
        QCOMPARE(w.text("Label3"), QString("Total Number of Emails Found = 3"));
        extractFrom(w, "0");
        QCOMPARE(w.text("Label1"), QString("Total Number of emails Extracted = 3"));
        w.click("Button3");
        const QByteArray cliResult = commandLineResult(w, {"-z"}, folder);
        QCOMPARE(cliResult, windowResult());
        QVERIFY(cliResult.contains("cid@example.net\r\n"));
        // Nothing was damaged: the only notice is the save's.
        QCOMPARE(w.desktop.notices.size(), 1);
        QVERIFY(w.desktop.notices[0].startsWith("Saved to "));
    }

    void largeFilesAreScannedWhereTheyLieAndLoadedWhenTheBufferIsRead_data() {
        QTest::addColumn<bool>("stopInTheFirst");
        QTest::newRow("whole run") << false;
        QTest::newRow("stopped in the first file") << true;
    }

    void largeFilesAreScannedWhereTheyLieAndLoadedWhenTheBufferIsRead() {
        QFETCH(bool, stopInTheFirst);
        WindowFixture w;
        w.start();
        const QByteArray first = largeText("ann"), second = largeText("bob");
        const QString folder = chooseFolder(w, {{"big1.txt", first}, {"big2.txt", second}});
        QTest::mouseClick(w.find<QRadioButton>("sRadioGroup1_item0"), Qt::LeftButton);
        w.click("Button1");
        if (stopInTheFirst)
            during([&] { return w.text("Label2") == "Number of Files = (1 / 2 )"; }, [&] { w.click("sButton6"); });
        extractFrom(w, "0");
        // Stopped in the first of two files, the run still finishes that file and stands at 1; the
        // whole run stands at 2.
        QCOMPARE(w.form->state().FileIndex, stopInTheFirst ? 1u : 2u);
        const QString last = folder + (stopInTheFirst ? "/big1.txt" : "/big2.txt");
        QByteArray expected = expectedLines(folder + "/big1.txt");
        if (!stopInTheFirst) {
            expected += expectedLines(last);
            // Compared with the command line for the whole run only, because quillmark-scan reads
            // both files.
            w.click("Button3");
            QCOMPARE(commandLineResult(w, {}, folder), windowResult());
        }
        QCOMPARE(batch(w), expected);

        // The buffer holds the last file of the run once something reads it:
        // here the first tab's extraction, which adds its fill bytes to the run's.
        w.find<QTabWidget>("sPageControl1")->setCurrentIndex(0);
        w.click("sButton2");
        // The whole of the last file, followed by the 140 fill bytes. Had the buffer not been
        // loaded before this extraction, it would lack the text that the run scanned in place.
        QCOMPARE(bytesOf(w.form->state().SourceStream), (stopInTheFirst ? first : second) + QByteArray(140, '%'));
        // ResultStream has the lines of that one file, while the batch above had those of each
        // file the run read.
        QCOMPARE(bytesOf(w.form->state().ResultStream), expectedLines(last));
    }

    void theFirstTabsPaneKeepsItsFileWhenThisTabLoadsOthers() {
        WindowFixture w;
        w.start();
        const QByteArray first = "first ann@example.com\n";
        w.desktop.openAnswers.push_back(w.file("first.txt", first));
        w.click("sButton11");
        auto* shown = w.find<TextPane>("sRichEdit1");
        // One copy of the file: the pane shows the source's bytes where they are.
        QCOMPARE(static_cast<const void*>(shown->bytes().data()),
                 static_cast<const void*>(w.form->state().SourceStream.data()));

        chooseFolder(w, {{"a.txt", kTwoAddresses}, {"b.txt", kThreeAddresses}});
        w.click("Button1");
        w.click("Button2");
        extractFrom(w, "0");
        w.find<QListWidget>("sListBox1")->setCurrentRow(1);
        // The pane began as a view of SourceStream, and the count, the extraction and the
        // selection have since used the form's streams for other files. The pane must neither
        // follow the stream nor point at bytes that are gone.
        QCOMPARE(pane(w, "sRichEdit1"), first);
        QCOMPARE(shown->lineText(0), QString("first ann@example.com"));
    }

    void theResultPaneKeepsTheBatchWhenTheStreamsItShowedChange() {
        WindowFixture w;
        w.start();
        chooseFolder(w, {{"a.txt", kTwoAddresses}, {"b.txt", kThreeAddresses}});
        w.click("Button1");
        extractFrom(w, "0");
        // A copy taken now, since the checks below need the bytes as they were before the streams
        // changed.
        const QByteArray gathered = batch(w);
        QVERIFY(!gathered.isEmpty());
        QCOMPARE(pane(w, "sRichEdit4"), gathered);
        // The first tab's extraction empties ResultStream and writes it again.
        w.desktop.openAnswers.push_back(w.file("other.txt", "someone.else@example.com and more text"));
        w.click("sButton11");
        w.click("sButton2");
        QCOMPARE(pane(w, "sRichEdit4"), gathered);
        // A second run starts from an empty pane and ends with its own batch.
        extractFrom(w, "1");
        QCOMPARE(pane(w, "sRichEdit4"), batch(w));
    }

    void commandsThatWouldCorruptARunAreRefused() {
        WindowFixture w;
        w.start();
        chooseFolder(w, {{"a.txt", kTwoAddresses}, {"b.txt", kThreeAddresses}});
        const QStringList list = entries(w);
        // Tried while the second of four entries is in progress. A new listing, a deletion, a
        // second run, an extraction on the first tab or another selection would each disturb the
        // list or the streams that the run is using.
        during([&] { return w.text("Label2") == "Number of Files = (2 / 4 )"; },
               [&] {
                   w.click("Button1");
                   w.find<QAction>("DeleteSelected1")->trigger();
                   w.click("sButton4");
                   w.click("Button2");
                   w.click("sButton2");
                   w.find<QListWidget>("sListBox1")->setCurrentRow(0);
               });
        extractFrom(w, "0");
        // The buttons and the menu entry were greyed out; the list's selection, which code can still change, is
        // refused.
        QCOMPARE(w.desktop.errors, QStringList({QString::fromUtf8(kBusyMessage)}));
        QCOMPARE(entries(w), list);
        QByteArray expected;
        for (const QString& entry : list) expected += expectedLines(entry);
        // The batch is what an undisturbed run over the original list gives, so the run neither
        // started over nor lost an entry.
        QCOMPARE(batch(w), expected);
    }

    void aRunGoesOnPastFilesItCannotReadAndNamesThemInOneNotice_data() {
        QTest::addColumn<bool>("lookInside");
        QTest::addColumn<bool>("extract");  // else the count
        // The two flags in all four combinations: count or extraction, with and without looking
        // inside.
        QTest::newRow("count") << false << false;
        QTest::newRow("extraction") << false << true;
        QTest::newRow("count looking inside") << true << false;
        QTest::newRow("extraction looking inside") << true << true;
    }

    // The command line reads the same folder as the reference: its counts,
    // its lines and the files it names are the window's.
    void aRunGoesOnPastFilesItCannotReadAndNamesThemInOneNotice() {
        QFETCH(bool, lookInside);
        QFETCH(bool, extract);
        WindowFixture w;
        w.start();
        const QByteArray packed =
            WindowFixture::gzipped("packed bob@example.org and cid@example.net, then more text\n");
        const QString folder = chooseFolder(w, {{"a.txt", kTwoAddresses},
                                                {"whole.gz", packed},
                                                {"cut.gz", packed.left(packed.size() / 2)},
                                                {"locked.txt", "locked@example.com x"},
                                                {"gone.txt", "gone@example.com x"},
                                                {"z.txt", kThreeAddresses}});
        // Opens as a regular file and fails to read, even for the superuser.
        QVERIFY(QFile::link("/proc/self/mem", folder + "/broken.txt"));
        // The superuser reads it all the same.
        QVERIFY(QFile::setPermissions(folder + "/locked.txt", {}));
        // File modes do not stop the superuser, so locked.txt is expected among the failures only
        // for other users.
        const bool modesStopReading = ::geteuid() != 0;
        w.find<QCheckBox>("sCheckBox4")->setChecked(lookInside);
        w.click("Button1");
        // Taken while gone.txt still exists. Its entry stays in the list after the file is
        // removed, so the run meets a name that no longer opens and still counts it as handled.
        const auto listed = static_cast<int>(entries(w).size());
        QVERIFY(QFile::remove(folder + "/gone.txt"));
        if (extract)
            extractFrom(w, "0");
        else
            w.click("Button2");

        QVERIFY(w.desktop.errors.isEmpty());
        QCOMPARE(w.form->state().FileIndex, static_cast<std::uint32_t>(listed));
        QCOMPARE(w.text("Label2"), QString("Number of Files = (%1 / %1 )").arg(listed));
        QCOMPARE(w.desktop.beeps, extract ? 2 : 1);

        QStringList options{"-r"};
        if (lookInside) options << "-z";
        const CommandLineRun counted = commandLine(QStringList(options) << "--count" << folder);
        // The command line ends its count with a line of its own for the sum. The last "total:" is
        // taken, and the 6 skips that word and its colon.
        const QByteArray total = counted.out.mid(counted.out.lastIndexOf("total:") + 6).trimmed();
        QCOMPARE(w.text("Label3"), "Total Number of Emails Found = " + QString::fromUtf8(total));

        // One notice names each file that could not be read or looked inside, with its reason.
        QStringList named = counted.told;
        // The command line lists the folder after gone.txt was removed and so cannot name it; the
        // window, whose list is older, has to.
        named << folder + "/gone.txt: No such file or directory";
        QVERIFY(named.contains(folder + "/broken.txt: Input/output error"));
        // Read as plain bytes, half a compressed file is no failure. Only unpacking it finds the
        // missing end.
        QCOMPARE(named.contains(folder + "/cut.gz: cut short"), lookInside);
        QCOMPARE(named.contains(folder + "/locked.txt: Permission denied"), modesStopReading);
        QCOMPARE(w.desktop.notices.size(), 1);
        // The lines of the notice that begin with the folder's path are the ones naming files; its
        // other lines are left out of the comparison. Both lists are sorted, as the order of the
        // names is not what is tested.
        QStringList shown =
            w.desktop.notices[0].split('\n').filter(QRegularExpression("^" + QRegularExpression::escape(folder)));
        shown.sort();
        named.sort();
        QCOMPARE(shown, named);

        if (!extract) return;
        CommandLineRun listing = commandLine(QStringList(options) << "--no-filename" << folder);
        QCOMPARE(listing.told, counted.told);
        // The command line prints lines ending in LF, the window's batch ends them with CR LF.
        QByteArray expected = listing.out.replace("\n", "\r\n");
        QVERIFY(expected.contains("ann@example.com\r\n"));
        QVERIFY(expected.contains("dora@site.net\r\n"));
        QCOMPARE(batch(w), expected);
        QCOMPARE(pane(w, "sRichEdit4"), expected);
        // Each address is one line of the batch, so the number of LFs is the number of addresses.
        QCOMPARE(w.text("Label1"), "Total Number of emails Extracted = " + QString::number(expected.count('\n')));
        w.click("Button3");
        QCOMPARE(windowResult(), expected);
    }

    // The pane shows the batch where it grows: after each file, its lines are there.
    void theResultPaneFillsFileByFile() {
        WindowFixture w;
        w.start();
        chooseFolder(w, fourFiles());
        const QStringList list = listTextFiles(w);
        // Element N is the batch after N files, beginning with the empty one. With four files that
        // makes five texts.
        QList<QByteArray> afterEachFile{QByteArray()};
        for (const QString& entry : list) afterEachFile << afterEachFile.last() + expectedLines(entry);
        auto* shown = w.find<TextPane>("sRichEdit4");
        QList<QByteArray> seen;
        bool inPlace = true;
        // A timer of its own and not during(), which acts once: this one has to watch the pane
        // over the whole run.
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!w.form->state().runInProgress) return;
            const QByteArray now = pane(w, "sRichEdit4");
            // Noted only when the text has changed, so that `seen` has one element for each stage
            // however many turns fall between two files.
            if (seen.isEmpty() || seen.last() != now) seen << now;
            // The pane must point at the batch's own bytes. The stream may move them as it grows,
            // so the address is compared on each turn and not just once.
            if (!now.isEmpty() && shown->bytes().data() != w.form->state().BatchStream.view().data()) inPlace = false;
        });
        watch.start();
        extractFrom(w, "0");
        watch.stop();
        // Events flow between files, so every file's lines were shown before the next one was read.
        QCOMPARE(seen, afterEachFile.mid(0, list.size()));
        QVERIFY(inPlace);
        QCOMPARE(pane(w, "sRichEdit4"), afterEachFile.last());
        const QList<QByteArray> lines = afterEachFile.last().split('\n');
        // The text ends with a line end, so split leaves an empty last piece that is no line of
        // the pane. Each of the other pieces still has its CR, which chopped(1) takes off.
        QCOMPARE(shown->lineCount(), lines.size() - 1);
        for (int line = 0; line < shown->lineCount(); ++line)
            QCOMPARE(shown->lineText(line), QString::fromUtf8(lines[line].chopped(1)));
    }

    // A pane shown more of its stream piece by piece has the lines it would
    // have shown all at once, wherever the pieces end: inside a line, or
    // between the CR and the LF that end one.
    void aGrowingPaneHasTheLinesOfTheWholeText() {
        // Holds CR LF, a lone CR, a lone LF, empty lines and a last line without an end. Cut after
        // 4 bytes, the first piece is "one" and its CR; the LF that comes next must not count as a
        // second line end.
        const QByteArray text = "one\r\ntwo\rthree\n\nfour\r\n\r\nfive";
        quillmark::MemoryStream stream;
        stream.write(text.constData(), static_cast<std::size_t>(text.size()));
        TextPane whole;
        whole.setBytes(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        // Goes through each pair of cuts with first <= second. Equal cuts, and cuts at 0 or at the
        // full length, also test an extension that adds nothing.
        for (qsizetype first = 0; first <= text.size(); ++first) {
            for (qsizetype second = first; second <= text.size(); ++second) {
                TextPane grown;
                grown.showStream(stream, static_cast<std::size_t>(first));
                grown.extendStream(static_cast<std::size_t>(second));
                grown.extendStream(static_cast<std::size_t>(text.size()));
                const QString at = QString("%1, %2").arg(first).arg(second);
                QVERIFY2(grown.bytes() == whole.bytes(), qPrintable(at));
                QVERIFY2(grown.lineCount() == whole.lineCount(), qPrintable(at));
                for (int line = 0; line < whole.lineCount(); ++line)
                    QVERIFY2(grown.lineText(line) == whole.lineText(line), qPrintable(at));
            }
        }
    }

    void continueTakesTheStoppedRunOnWhereItStopped_data() {
        QTest::addColumn<bool>("lookInside");
        QTest::addColumn<QString>("stopIn");  // empty: the list's second entry
        QTest::addColumn<bool>("deleteTheLastScanned");
        QTest::newRow("between files") << false << "" << false;
        QTest::newRow("inside a compressed file") << true << "c.txt" << false;
        QTest::newRow("the last file scanned deleted meanwhile") << false << "" << true;
    }

    // Continue ends where a run that was never stopped ends: no file twice, none lost.
    void continueTakesTheStoppedRunOnWhereItStopped() {
        QFETCH(bool, lookInside);
        QFETCH(QString, stopIn);
        QFETCH(bool, deleteTheLastScanned);
        WindowFixture w;
        w.start();
        // Large enough that the look inside lasts a while.
        const QString folder = chooseFolder(w, {{"a.txt", kTwoAddresses},
                                                {"b.txt", kThreeAddresses},
                                                {"c.txt", WindowFixture::gzipped(largeText("packed", 12 << 20))},
                                                {"d.txt", "late@example.com x"}});
        w.find<QCheckBox>("sCheckBox4")->setChecked(lookInside);
        QTest::mouseClick(w.find<QRadioButton>("sRadioGroup1_item0"), Qt::LeftButton);
        w.click("Button1");
        // Kept from before the deletion: this is the order that `stopped`, `next` and the expected
        // lines refer to.
        const QStringList list = entries(w);
        QCOMPARE(list.size(), 4);
        // A plain run stops after a file, so not in the last one.
        const auto stopped = stopIn.isEmpty() ? 1 : static_cast<int>(list.indexOf(folder + "/" + stopIn));

        // A run without a stop comes first. Its batch and labels are what the stopped and
        // continued run has to arrive at.
        extractFrom(w, "0");
        const QByteArray whole = batch(w);
        const QString found = w.text("Label3"), extracted = w.text("Label1");
        // The compressed file adds its addresses only with the look inside; otherwise the row
        // would not test what it is named for.
        QVERIFY(whole.contains("packed9@example.com\r\n") == lookInside);

        during([&] { return w.text("Label2") == QString("Number of Files = (%1 / 4 )").arg(stopped + 1); },
               [&] { w.click("sButton6"); });
        extractFrom(w, "0");
        QCOMPARE(w.text("sButton6"), QString("Continue"));
        // A look inside ends at once, to be done again from the start; a plain file is read to its end.
        const int next = lookInside ? stopped : stopped + 1;
        QCOMPARE(w.form->state().FileIndex, static_cast<std::uint32_t>(next));
        const QByteArray atStop = batch(w);
        // What was gathered up to the stop is the beginning of the whole result, so Continue can
        // append to it.
        QVERIFY(whole.startsWith(atStop));
        QVERIFY(!atStop.contains("packed"));
        QByteArray before;
        for (const QString& entry : list.mid(0, next)) before += expectedLines(entry);
        if (!lookInside) QCOMPARE(atStop, before);
        QCOMPARE(w.desktop.beeps, 4);

        if (deleteTheLastScanned) {
            // Removing the entry just scanned moves the later ones up by one. The run was to go on
            // at index 2, but that entry is now at index 1; an index left as it was would skip a
            // file.
            w.find<QListWidget>("sListBox1")->setCurrentRow(stopped);
            w.find<QAction>("DeleteSelected1")->trigger();
        }
        w.click("sButton6");
        QCOMPARE(w.text("sButton6"), QString("Stop"));
        // With one entry deleted the list has three, so the end of the run is 3 and no longer 4.
        QCOMPARE(w.form->state().FileIndex, static_cast<std::uint32_t>(deleteTheLastScanned ? 3 : 4));
        // The deleted entry's lines stay in the batch, since they were gathered before it was
        // removed.
        QCOMPARE(batch(w), whole);
        QCOMPARE(pane(w, "sRichEdit4"), whole);
        QCOMPARE(w.text("Label1"), extracted);
        QCOMPARE(w.text("Label3"), found);
        QCOMPARE(w.desktop.beeps, 6);
        QVERIFY(w.desktop.errors.isEmpty());
        w.click("Button3");
        // The deletion takes the entry off the list and leaves the file in the folder, so the
        // command line still reads all four files.
        QCOMPARE(windowResult(), commandLineResult(w, lookInside ? QStringList{"-z"} : QStringList{}, folder));

        // With the run at its end there is nothing to continue.
        w.click("sButton6");
        QCOMPARE(w.text("sButton6"), QString("Stop"));
        // Two beeps each for the whole run, the stop and the continued run, and none for this last
        // click.
        QCOMPARE(w.desktop.beeps, 6);
    }

    void aResultTheWorkingFolderWontTakeGoesWhereTheUserChooses_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("blocked");      // how the working folder refuses the file
        QTest::addColumn<QStringList>("answers");  // "" cancels; "blocked" names a folder
        QTest::newRow("txt elsewhere") << "Button3"
                                       << "Result.txt"
                                       << "ResultTxtDialog"
                                       << "folder named so" << QStringList{"chosen.txt"};
        QTest::newRow("csv elsewhere") << "Button4"
                                       << "Result.csv"
                                       << "ResultCsvDialog"
                                       << "folder named so" << QStringList{"chosen.csv"};
        QTest::newRow("cancelled") << "Button3"
                                   << "Result.txt"
                                   << "ResultTxtDialog"
                                   << "folder named so" << QStringList{""};
        QTest::newRow("refused again, then elsewhere") << "Button3"
                                                       << "Result.txt"
                                                       << "ResultTxtDialog"
                                                       << "folder named so" << QStringList{"blocked", "chosen.txt"};
        QTest::newRow("read-only folder") << "Button4"
                                          << "Result.csv"
                                          << "ResultCsvDialog"
                                          << "read-only" << QStringList{"chosen.csv"};
    }

    void aResultTheWorkingFolderWontTakeGoesWhereTheUserChooses() {
        QFETCH(QString, button);
        QFETCH(QString, name);
        QFETCH(QString, dialog);
        QFETCH(QString, blocked);
        QFETCH(QStringList, answers);
        if (blocked == "read-only" && ::geteuid() == 0) QSKIP("the superuser writes a read-only folder");
        WindowFixture w;
        w.start();
        chooseFolder(w, {{"a.txt", kTwoAddresses}});
        extractFrom(w, "0");
        QVERIFY(!batch(w).isEmpty());
        const QString target = QDir::current().filePath(name);
        // The file is refused in one of two ways: the folder may not be written to, or a folder
        // already has the file's name.
        if (blocked == "read-only")
            QVERIFY(QFile::setPermissions(QDir::currentPath(), QFile::ReadOwner | QFile::ExeOwner));
        else
            QVERIFY(QDir().mkdir(target));
        const QString taken = w.work.filePath("taken");
        QVERIFY(QDir().mkdir(taken));
        // The paths expected to fail, in the order they are tried; each must give one error. For
        // the answers "blocked" and "chosen.txt" these are the target and `taken`, then the save
        // succeeds: two errors, two dialogs, one notice.
        QStringList refused{target};
        QString saved;
        for (const QString& answer : answers) {
            if (answer.isEmpty()) {
                w.desktop.saveAnswers.push_back(std::nullopt);
            } else if (answer == "blocked") {
                // An existing folder given as the file to write is refused as the target was, and
                // the dialog has to come again.
                w.desktop.saveAnswers.push_back(taken);
                refused << taken;
            } else {
                saved = w.work.filePath(answer);
                w.desktop.saveAnswers.push_back(saved);
            }
        }
        w.click(button.toUtf8().constData());
        // Write access is given back before the checks, as one that fails leaves the test and
        // cleanup still has to remove the folder.
        QFile::setPermissions(QDir::currentPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QStringList errors;
        for (const QString& path : refused) errors << "Cannot create file " + QDir::toNativeSeparators(path) + ".";
        QCOMPARE(w.desktop.errors, errors);
        // One dialog for each answer: the user is asked again after a refusal, and not again after
        // a save or a cancel.
        QCOMPARE(w.desktop.dialogs, QStringList(answers.size(), dialog));
        QCOMPARE(w.desktop.saveFilters.value(0).size(), 1);
        // The dialog offers one filter, made for the extension of the file: (*.txt) for
        // Result.txt, (*.csv) for Result.csv.
        QVERIFY(w.desktop.saveFilters.value(0).value(0).endsWith("(*." + name.section('.', 1) + ")"));
        QVERIFY(!QFileInfo(target).isFile());
        if (saved.isEmpty()) {
            QVERIFY(w.desktop.notices.isEmpty());
            return;
        }
        QCOMPARE(WindowFixture::read(saved), batch(w));
        QCOMPARE(w.desktop.notices, QStringList({"Saved to " + QDir::toNativeSeparators(saved)}));
    }

    // Each tab's box tells where what it leaves out goes; the rule itself is the same words.
    void theFolderTabsPlausibleBoxTellsWhatThisTabDoes() {
        WindowFixture w;
        w.start();
        const QString folderTip = w.find<QCheckBox>("sCheckBox2")->toolTip();
        const QString fileTip = w.find<QCheckBox>("sCheckBox1")->toolTip();
        QVERIFY2(!folderTip.contains("invalid emails"), qPrintable(folderTip));
        QVERIFY(fileTip.contains("\"invalid emails\""));
        // The words up to the first semicolon are the rule both tabs share. Checked for being
        // empty first, because two empty texts would be equal too.
        QVERIFY(!folderTip.section(';', 0, 0).isEmpty());
        QCOMPARE(folderTip.section(';', 0, 0), fileTip.section(';', 0, 0));
        QVERIFY2(folderTip.contains("left out of the results"), qPrintable(folderTip));
    }

    // A list or a pane the keyboard is on is marked, as a button is. Last:
    // it applies the application's skin, whose style sheet the other tests do without.
    void theListAndThePanesShowWhenTheyHaveTheFocus() {
        ApplyTopazSkin(*qApp);
        WindowFixture w;
        w.start().show();
        QApplication::setActiveWindow(w.form.get());
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        w.find<QTabWidget>("sPageControl1")->setCurrentIndex(1);
        // Samples one pixel, at the left edge and halfway down, where the control's frame is
        // drawn.
        const auto edge = [](QWidget* control) {
            const QImage image = control->grab().toImage();
            return QColor(image.pixel(0, image.height() / 2));
        };
        auto* elsewhere = w.find<QPushButton>("sButton5");
        for (const char* name : {"sListBox1", "sRichEdit3", "sRichEdit4"}) {
            auto* control = w.find<QAbstractScrollArea>(name);
            // The focus is moved away first, so that the comparison starts from the unmarked frame
            // even after the previous control had it.
            elsewhere->setFocus();
            QVERIFY(!control->hasFocus());
            const QColor unfocused = edge(control);
            const QRect shown = control->viewport()->geometry();
            control->setFocus();
            QVERIFY(control->hasFocus());
            QCOMPARE(edge(control), QColor(0xC9, 0x8B, 0x2A));
            QVERIFY2(unfocused != edge(control), name);
            // The mark is as wide as the frame: what the control shows does not move.
            QCOMPARE(control->viewport()->geometry(), shown);
            elsewhere->setFocus();
            // The mark has to go when the focus does, leaving the frame as it was.
            QCOMPARE(edge(control), unfocused);
        }
    }
};

// Supplies main with the application object the widgets need. The .moc file is included because a
// class with Q_OBJECT that is defined in a .cpp file needs its generated code compiled along with
// it.
QTEST_MAIN(FolderTabTest)
#include "FolderTabTest.moc"
