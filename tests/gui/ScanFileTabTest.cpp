/*
 * Drives the main window's file tab the way a user does and checks what it shows, saves and
 * reports. Each test has its own WindowFixture, which finds controls by object name and stands in
 * for dialogs, message boxes and links: a test queues the answer, clicks the button that asks for
 * it, then reads the widgets, the shared state, the recorded messages or the written file. A
 * dialog with no queued answer counts as cancelled. Options must be on disk before the window
 * starts, because it reads them then. The last test changes the whole application, so its place at
 * the end matters.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "app/Desktop.h"
#include "app/ErrorReporting.h"
#include "app/GridModel.h"
#include "app/ScanFileTab.h"
#include "app/Skin.h"
#include "app/TextPane.h"
#include "tests/gui/WindowFixture.h"
#include "tests/support/HostileFiles.h"

using namespace quillmark::gui;

// Qt Test runs the private slots as tests in the order they are declared, and a slot whose name
// ends in "_data" supplies the rows for the one of the same name. The helpers above the slots
// section are plain members, so they aren't run as tests.
class ScanFileTabTest : public QObject {
    Q_OBJECT

private:
    // Three "@" but two addresses: the lone one in "@ home" has no text beside it. Counts of "@"
    // therefore read 3, extracted totals read 2, and the grid has a heading, two addresses and an
    // empty row.
    static const QByteArray kThreeAtsTwoAddresses;

    // Reads the grid's own cells, not the table view's model, which shows a limited number of
    // empty rows. Addresses come back with the CR LF they are stored with.
    QStringList gridColumn(WindowFixture& w) {
        QStringList cells;
        GridModel& grid = w.form->scanFileTab().grid();
        for (int row = 0; row < grid.rowCount(); ++row) cells << QString::fromStdString(grid.cell(0, row));
        return cells;
    }

    // The answer is queued before the click, since the open dialog takes it during the click. The
    // file is named input.txt in the fixture's work folder, so a second call in one window
    // overwrites the first file.
    void openAndExtract(WindowFixture& w, const QByteArray& bytes) {
        w.desktop.openAnswers.push_back(w.file("input.txt", bytes));
        w.click("sButton11");
        w.click("sButton2");
    }

    // What a run shows and saves: the grid, the labels, the "invalid emails"
    // pane and the CSV save's bytes.
    struct Shown {
        QStringList grid;
        QString found, extracted, invalid, invalidCount;
        QByteArray csv;
        // The defaulted comparison takes in each member, so a field added to this struct is
        // compared in the permutation test without further code.
        bool operator==(const Shown&) const = default;
    };

    // Both options are set on each call, so no setting from the run before carries over. The CSV
    // goes to the same path each time and is read back at once; the bytes therefore belong to this
    // run.
    Shown runWith(WindowFixture& w, bool plausibleOnly, bool lookInside) {
        w.find<QCheckBox>("sCheckBox1")->setChecked(plausibleOnly);
        w.find<QCheckBox>("sCheckBox3")->setChecked(lookInside);
        w.click("sButton2");
        const QString csv = w.work.filePath("shown.csv");
        w.desktop.saveAnswers.push_back(csv);
        w.click("sButton8");
        return {gridColumn(w),     w.text("Label4"),
                w.text("Label6"),  w.find<QPlainTextEdit>("sRichEdit2")->toPlainText(),
                w.text("sLabel3"), WindowFixture::read(csv)};
    }

private slots:
    void startsWithTheFormsLayoutAndTexts() {
        WindowFixture w;
        TForm1& form = w.start();
        form.show();
        QCOMPARE(form.windowTitle(), QString("Quillmark   (Version 6.15)"));
        // On a screen smaller than the form the window fits the screen instead (theWindowFitsTheScreen).
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        // The fixed size is checked where the screen has room for it; a smaller screen makes the
        // window shrink, which would fail here for no fault of the layout.
        if (screen.width() >= 1118 && screen.height() >= 660) QCOMPARE(form.frameGeometry().size(), QSize(1118, 660));
        auto* pages = w.find<QTabWidget>("sPageControl1");
        QCOMPARE(pages->count(), 3);
        QCOMPARE(pages->tabText(0), QString("  Scan one File  "));
        QCOMPARE(pages->tabText(1), QString("  Scan Folder  "));
        QCOMPARE(pages->tabText(2), QString("  About  "));
        QCOMPARE(pages->currentIndex(), 0);

        // Places are relative to each control's parent, so buttons on different tabs can have
        // similar coordinates. The whole rectangle is compared, which pins size as well as
        // position.
        const struct {
            const char* name;
            const char* text;
            QRect place;
        } controls[] = {
            {"sButton1", "Open (.ctt) File", {8, 8, 129, 25}},
            {"sButton11", "Open (.txt) File", {144, 8, 129, 25}},
            {"sButton12", "Open (.XML) File", {280, 8, 145, 25}},
            {"sButton13", "Open (.html) File", {432, 8, 145, 25}},
            {"sButton2", "Extract Emails", {712, 6, 233, 25}},
            {"sButton9", "Save to (HTML) File", {612, 37, 140, 25}},
            {"sButton10", "Save to Excel (xls) File", {766, 37, 140, 25}},
            {"sButton8", "Save to (CSV) File", {917, 37, 140, 25}},
            {"sButton5", "Select Folder", {16, 10, 153, 40}},
            {"Button1", "Load List of Files", {16, 80, 153, 40}},
            {"Button2", "Calculate Number of Emails", {312, 80, 209, 40}},
            {"sButton4", "Extract Emails From File", {720, 31, 169, 40}},
            {"sButton6", "Stop", {989, 31, 97, 40}},
            {"Button3", "Save to TextFile (Result.txt)", {720, 80, 169, 40}},
            {"Button4", "Save To Excel CSV (Result.csv)", {896, 80, 193, 40}},
            {"sButton3", "Visit Our Help Center", {48, 360, 201, 25}},
        };
        for (const auto& c : controls) {
            QCOMPARE(w.text(c.name), QString(c.text));
            QCOMPARE(w.find(c.name)->geometry(), c.place);
        }
        for (const char* name : {"sLabel1", "Label4", "Label5", "Label6", "sLabel3", "sLabel2", "Label2", "Label3",
                                 "Label1", "sLabel9", "sLabel5", "sLabel10"})
            QVERIFY2(w.form->findChild<QLabel*>(QString::fromUtf8(name)) != nullptr, name);
        QCOMPARE(w.text("sLabel1"), QString("******************"));
        QCOMPARE(w.text("Label4"), QString("Total Number of emails founded = "));
        QCOMPARE(w.text("Label5"), QString("Current File : *********"));
        QCOMPARE(w.text("Label6"), QString("Total Number of emails Extracted = 0"));
        QCOMPARE(w.text("sLabel2"), QString("**************"));
        QCOMPARE(w.text("sLabel9"), QString("Quillmark"));
        QCOMPARE(w.text("sLabel5"), QString("Version 6.15"));
        for (const char* name : {"sButton8", "sButton9", "sButton10"}) QVERIFY(!w.find(name)->isEnabled());
        QCOMPARE(w.find<QProgressBar>("sGauge1")->value(), 0);
        QCOMPARE(w.find<QProgressBar>("sGauge2")->value(), 0);
        for (const char* gauge : {"sGauge1"}) {
            const QWidget* bar = w.find(gauge);
            QCOMPARE(bar->height(), 30);
            QCOMPARE(bar->width(), bar->parentWidget()->width());
            // QRect's bottom is y + height - 1, so a bar that touches its parent's lower edge ends
            // at the parent's height less one.
            QCOMPARE(bar->geometry().bottom(), bar->parentWidget()->height() - 1);
        }
        for (const char* name : {"sRichEdit1", "sRichEdit2", "sRichEdit3", "sRichEdit4", "sListBox1", "Edit2",
                                 "AdvStringGrid2", "sRadioGroup1", "Image1", "PopupMenu1"})
            QVERIFY2(w.form->findChild<QObject*>(QString::fromUtf8(name)) != nullptr, name);
        // The grid starts with ten rows: the heading and nine empty ones. A save before any file
        // is opened writes just these.
        QCOMPARE(gridColumn(w), QStringList({"Email", "", "", "", "", "", "", "", "", ""}));
        // With no settings file the folder is the application's own, with a slash at its end. An
        // empty settings file is another case and gives an empty folder, as the rows of the next
        // test show.
        QCOMPARE(QString::fromStdString(form.state().FolderPath), QCoreApplication::applicationDirPath() + "/");
        QCOMPARE(QString::fromStdString(form.state().LastDirFileName), w.settingsFile());
        // The shared counter starts at 1 although the label reads 0 extracted, so it can't be
        // shown as a count as it stands.
        QCOMPARE(form.state().ExtractedTotal, 1u);
        QCOMPARE(QString::fromStdString(form.state().FileMask), QString("*.*"));
        QVERIFY(w.desktop.errors.isEmpty());
    }

    // The folder is the text before the first line end, and a file without a line end gives its
    // whole text. The empty row stands for a file that exists but holds nothing.
    void startUpTakesTheFirstLineOfTheSettingsFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("folder");
        QTest::newRow("one line") << QByteArray("/home/u/Mail/\r\n") << QString("/home/u/Mail/");
        QTest::newRow("several lines") << QByteArray("/data/a/\r\n/data/b/\r\n") << QString("/data/a/");
        QTest::newRow("no line end") << QByteArray("/data/c/") << QString("/data/c/");
        QTest::newRow("empty") << QByteArray() << QString();
    }

    // The settings are written before start() because the window reads them while it is built.
    void startUpTakesTheFirstLineOfTheSettingsFile() {
        QFETCH(QByteArray, content);
        QFETCH(QString, folder);
        WindowFixture w;
        w.writeSettings(content);
        TForm1& form = w.start();
        QCOMPARE(QString::fromStdString(form.state().FolderPath), folder);
        QCOMPARE(w.text("sLabel2"), folder);
    }

    // Opening counts without extracting: three "@" give a grid of four rows, heading included,
    // with the cells still empty. The pane holds the file's bytes unchanged.
    void openCountsAndSizesTheGrid() {
        WindowFixture w;
        w.start();
        w.desktop.openAnswers.push_back(w.file("input.txt", kThreeAtsTwoAddresses));
        w.click("sButton11");
        QCOMPARE(w.desktop.dialogs, QStringList({"OpenDialog2"}));
        QCOMPARE(w.text("Label4"), QString("Total Number of emails founded = 3"));
        QCOMPARE(w.text("sLabel1"), QString("Number of Lines in this file = 3"));
        QCOMPARE(w.text("Label5"), QString("Current File : ") + w.work.filePath("input.txt"));
        QCOMPARE(gridColumn(w), QStringList({"Email", "", "", ""}));
        QCOMPARE(std::string(w.find<TextPane>("sRichEdit1")->bytes()), kThreeAtsTwoAddresses.toStdString());
    }

    // Cells must own their text or be refreshed, because the result stream they were filled from
    // is emptied and rewritten by later runs, also by runs of the folder tab.
    void cellsKeepTheirTextsWhenTheResultIsWrittenAgain() {
        WindowFixture w;
        w.start();
        openAndExtract(w, "a ann@example.com free@GLIBC_2.2.5 bob@example.org\r\n");
        QCOMPARE(gridColumn(w),
                 QStringList({"Email", "ann@example.com\r\n", "free@GLIBC_2.2.5\r\n", "bob@example.org\r\n"}));
        // A run that keeps fewer addresses leaves no row of the run before behind.
        w.find<QCheckBox>("sCheckBox1")->setChecked(true);
        w.click("sButton2");
        const QStringList kept = {"Email", "ann@example.com\r\n", "bob@example.org\r\n", ""};
        QCOMPARE(gridColumn(w), kept);
        // The folder tab empties and rewrites the result the cells came from.
        const QString folder = w.work.filePath("other");
        QDir().mkpath(folder);
        w.file("other/x.txt", "someone.else@example.net and a much longer tail of text\r\n");
        w.desktop.folderAnswers.push_back(folder);
        w.click("sButton5");
        w.click("sButton4");
        QCOMPARE(gridColumn(w), kept);
    }

    // Checks that a run depends on the file and the two options alone, not on the runs before it.
    // Each of the four option pairs is first run in a fresh window, and those results are the
    // measure for the runs that share a window.
    void everyRunLeavesTheGridAsOpeningAndRunningOnceWould() {
        // A gzip stream and text after it: looking inside finds more, the filter keeps fewer.
        const QByteArray bytes = WindowFixture::gzipped("To: ann@example.com\nfree@GLIBC_2.2.5 bob@example.org\n") +
                                 "\ntail tom@example.com and free@GLIBC_2.17\n";
        std::map<std::pair<bool, bool>, Shown> once;
        for (const bool plausibleOnly : {false, true}) {
            for (const bool lookInside : {false, true}) {
                WindowFixture fresh;
                fresh.start();
                fresh.desktop.openAnswers.push_back(fresh.file("mixed.gz", bytes));
                fresh.click("sButton11");
                once[{plausibleOnly, lookInside}] = runWith(fresh, plausibleOnly, lookInside);
            }
        }
        const auto shownBy = [&](bool plausibleOnly, bool lookInside) -> const Shown& {
            return once.at({plausibleOnly, lookInside});
        };
        // The reference runs themselves: looking inside adds the stream's
        // addresses and counts its "@"; the filter lists what it leaves out.
        QCOMPARE(shownBy(false, false).grid, QStringList({"Email", "tom@example.com\r\n", "free@GLIBC_2.17\r\n"}));
        // Three addresses come from the compressed stream and two from the text behind it, which
        // makes five. Without looking inside, the two in the tail are found.
        QCOMPARE(shownBy(false, true).extracted, QString("Total Number of emails Extracted = 5"));
        QCOMPARE(shownBy(false, true).found, QString("Total Number of emails founded = 5"));
        // The heading and the three kept addresses fill the grid, with no blank row for the two
        // that were filtered out. Those two appear in the pane instead, in the order they stand in
        // the file.
        QCOMPARE(shownBy(true, true).grid,
                 QStringList({"Email", "ann@example.com\r\n", "bob@example.org\r\n", "tom@example.com\r\n"}));
        QCOMPARE(shownBy(true, true).invalid, QString("free@GLIBC_2.2.5\nfree@GLIBC_2.17"));
        QCOMPARE(shownBy(true, true).invalidCount, QString("invalid emails : 2"));
        QCOMPARE(shownBy(false, true).invalid, QString());

        // Every order of the four settings, in one window: each run shows what a fresh window's run would.
        std::vector<std::pair<bool, bool>> settings = {{false, false}, {false, true}, {true, false}, {true, true}};
        // The pairs start in sorted order, which next_permutation needs to reach all 24 orders
        // before it returns false. Each order gets a new window and four runs in it.
        do {
            WindowFixture w;
            w.start();
            w.desktop.openAnswers.push_back(w.file("mixed.gz", bytes));
            w.click("sButton11");
            for (const auto& [plausibleOnly, lookInside] : settings)
                QVERIFY2(runWith(w, plausibleOnly, lookInside) == shownBy(plausibleOnly, lookInside),
                         qPrintable(QString("filter %1, look inside %2").arg(plausibleOnly).arg(lookInside)));
        } while (std::next_permutation(settings.begin(), settings.end()));
    }

    // Both tabs share one source buffer. Extract on this tab must read the file named in Label5
    // again, not scan whatever the folder tab left in the buffer.
    void extractScansTheFileTheTabNamesAfterTheFolderTabLoadedAnother() {
        WindowFixture w;
        w.start();
        openAndExtract(w, kThreeAtsTwoAddresses);
        const QStringList ownGrid = gridColumn(w);
        const QString folder = w.work.filePath("other");
        w.file("other/x.txt", "someone.else@example.net\r\n");
        w.desktop.folderAnswers.push_back(folder);
        w.click("sButton5");
        auto* list = w.find<QListWidget>("sListBox1");
        // The row is looked up by the end of its text, because the list's order and the folder
        // part of the name don't matter here.
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().endsWith("x.txt")) list->setCurrentRow(row);
        QVERIFY(w.text("Label5").endsWith("input.txt"));
        w.click("sButton2");
        QCOMPARE(gridColumn(w), ownGrid);
        QCOMPARE(w.form->state().ResultStream.view(),
                 std::string_view("first@example.com\r\nsecond.one@mail.example.org\r\n"));
    }

    // Pins the saved files byte for byte. The save buttons are disabled at start and become usable
    // through the run.
    void extractFillsTheGridAndSavesGoldenCsvAndHtml() {
        WindowFixture w;
        w.start();
        openAndExtract(w, kThreeAtsTwoAddresses);
        QCOMPARE(gridColumn(w), QStringList({"Email", "first@example.com\r\n", "second.one@mail.example.org\r\n", ""}));
        QCOMPARE(w.text("Label6"), QString("Total Number of emails Extracted = 2"));
        QCOMPARE(w.find<QProgressBar>("sGauge1")->value(), 100);
        for (const char* name : {"sButton8", "sButton9", "sButton10"}) QVERIFY(w.find(name)->isEnabled());

        const QString csv = w.work.filePath("out.csv");
        w.desktop.saveAnswers.push_back(csv);
        w.click("sButton8");
        // A cell keeps the CR LF of its address and the row adds one more, so a blank line follows
        // each address. The empty fourth row is written as a pair of quotes.
        QCOMPARE(WindowFixture::read(csv),
                 QByteArray("Email\r\nfirst@example.com\r\n\r\nsecond.one@mail.example.org\r\n\r\n\"\"\r\n"));

        const QString html = w.work.filePath("out.html");
        w.desktop.saveAnswers.push_back(html);
        w.click("sButton9");
        // In HTML the CR LF inside a cell turns into a line break tag and a single LF, while the
        // rows themselves end with CR LF. An empty cell gets a non-breaking space.
        QCOMPARE(WindowFixture::read(html),
                 QByteArray("<style>\r\n"
                            ".c0 { font-family: Tahoma; font-size: 11px; font-weight: bold; color: #000000; }\r\n"
                            ".c1 { font-family: Tahoma; font-size: 11px; color: #000000; }\r\n"
                            "</style>\r\n"
                            "<TABLE BORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"0\" WIDTH=\"100%\">\r\n"
                            "<TR><td class=\"c0\" bgcolor=\"#D4D0C8\">Email</td></TR>\r\n"
                            "<TR><td class=\"c1\">first@example.com<br>\n</td></TR>\r\n"
                            "<TR><td class=\"c1\">second.one@mail.example.org<br>\n</td></TR>\r\n"
                            "<TR><td class=\"c1\">&nbsp;</td></TR>\r\n"
                            "</TABLE>\r\n"));
        QCOMPARE(w.desktop.dialogs, QStringList({"OpenDialog2", "SaveDialog1", "SaveDialog2"}));
        QVERIFY(w.desktop.errors.isEmpty());
    }

    // The second run must start again at the first row. If the counter or the result went on from
    // the first run, the rows would shift or the total would read 4.
    void extractTwiceGivesTheSameRows() {
        WindowFixture w;
        w.start();
        openAndExtract(w, kThreeAtsTwoAddresses);
        const QStringList first = gridColumn(w);
        w.click("sButton2");
        QCOMPARE(gridColumn(w), first);
        QCOMPARE(w.text("Label6"), QString("Total Number of emails Extracted = 2"));
    }

    // Extract with no file open is not an error: it reports 0 and still enables saving. The CSV
    // then has the heading and nine empty rows, the same ten rows the grid starts with.
    void extractBeforeAnyOpenSavesTheStartGrid() {
        WindowFixture w;
        w.start();
        w.click("sButton2");
        QCOMPARE(w.text("Label6"), QString("Total Number of emails Extracted = 0"));
        QVERIFY(w.find("sButton8")->isEnabled());
        const QString csv = w.work.filePath("start.csv");
        w.desktop.saveAnswers.push_back(csv);
        w.click("sButton8");
        QCOMPARE(WindowFixture::read(csv), QByteArray("Email\r\n") + QByteArray("\"\"\r\n").repeated(9));
    }

    // No "@" means no rows below the heading, so the nine empty rows of the start grid have to go.
    void fileWithoutAtLeavesTheHeadingAlone() {
        WindowFixture w;
        w.start();
        openAndExtract(w, "no address in here at all\r\n");
        QCOMPARE(gridColumn(w), QStringList({"Email"}));
        QCOMPARE(w.text("Label6"), QString("Total Number of emails Extracted = 0"));
    }

    // No answers are queued for these clicks, so each dialog comes back cancelled. Nothing shown
    // may change, no error may appear, and no output file may be created.
    void cancelledDialogsChangeNothing() {
        WindowFixture w;
        w.start();
        openAndExtract(w, kThreeAtsTwoAddresses);
        const QStringList grid = gridColumn(w);
        for (const char* name :
             {"sButton1", "sButton11", "sButton12", "sButton13", "sButton8", "sButton9", "sButton10"})
            w.click(name);
        // The first entry is the dialog from openAndExtract, so it is skipped before the seven
        // cancelled ones are compared in click order.
        QCOMPARE(w.desktop.dialogs.mid(1), QStringList({"OpenDialog1", "OpenDialog2", "OpenDialog3", "OpenDialog4",
                                                        "SaveDialog1", "SaveDialog2", "SaveDialog3"}));
        QCOMPARE(gridColumn(w), grid);
        QCOMPARE(w.text("Label4"), QString("Total Number of emails founded = 3"));
        QVERIFY(w.desktop.errors.isEmpty());
        QCOMPARE(QDir(w.work.path()).entryList(QDir::Files), QStringList({"input.txt"}));
    }

    // The failed open has to be found before the tab takes over the new name, counts or grid. The
    // labels, the grid and the pane are all compared with what they showed before, and a later run
    // still reads the old file.
    void aFileThatCantBeOpenedLeavesTheTabShowingTheFileBefore() {
        WindowFixture w;
        w.start();
        openAndExtract(w, kThreeAtsTwoAddresses);
        const QString lines = w.text("sLabel1"), name = w.text("Label5"), extracted = w.text("Label6");
        const QStringList grid = gridColumn(w);
        const QString missing = w.work.filePath("gone.txt");
        w.desktop.openAnswers.push_back(missing);
        w.click("sButton1");
        QCOMPARE(w.desktop.errors, QStringList({"Cannot open file " + missing + "."}));
        QCOMPARE(w.text("sLabel1"), lines);
        QCOMPARE(w.text("Label4"), QString("Total Number of emails founded = 3"));
        QCOMPARE(w.text("Label5"), name);
        QCOMPARE(w.text("Label6"), extracted);
        QCOMPARE(gridColumn(w), grid);
        QCOMPARE(std::string(w.find<TextPane>("sRichEdit1")->bytes()), kThreeAtsTwoAddresses.toStdString());
        // Extract still reads the file the tab shows.
        w.click("sButton2");
        QCOMPARE(gridColumn(w), grid);
    }

    // Opening shows the new file alone: no earlier list of invalid
    // addresses, a gauge that waits for a run, and the next open dialog
    // starts in the file's folder.
    void openingAFileShowsThatFileAlone() {
        // The filter is switched on so that the first file leaves something to clear: an entry in
        // the invalid pane, a total, and a gauge at 100.
        WindowFixture w;
        w.start();
        w.find<QCheckBox>("sCheckBox1")->setChecked(true);
        openAndExtract(w, "free@GLIBC_2.2.5 ann@example.com");
        QCOMPARE(w.text("sLabel3"), QString("invalid emails : 1"));
        QCOMPARE(w.find<QProgressBar>("sGauge1")->value(), 100);
        w.desktop.openAnswers.push_back(w.file("sub/next.txt", "bob@example.org"));
        w.click("sButton11");
        // The dialog for the second file is offered the folder of the first, input.txt. The
        // recorded folder is the one the dialog opened in, not the one of the file chosen in it.
        QCOMPARE(w.desktop.openFolders.last(), QFileInfo(w.work.filePath("input.txt")).absolutePath());
        QCOMPARE(w.find<QPlainTextEdit>("sRichEdit2")->toPlainText(), QString());
        QCOMPARE(w.text("sLabel3"), QString("invalid emails : 0"));
        QCOMPARE(w.text("Label6"), QString("Total Number of emails Extracted = 0"));
        QCOMPARE(w.find<QProgressBar>("sGauge1")->value(), 0);
        // This click is cancelled, having no answer queued, but the folder offered to the dialog
        // is still recorded. It now follows the file in "sub".
        w.click("sButton1");
        QCOMPARE(w.desktop.openFolders.last(), QFileInfo(w.work.filePath("sub/next.txt")).absolutePath());
    }

    // The parent folder is missing, so neither file can be created. The two savers word their
    // message differently, "create" and "Create", and the test holds both as they are.
    void saveErrorsReachTheErrorBox() {
        WindowFixture w;
        w.start();
        w.click("sButton2");
        const QString csv = w.work.filePath("no/such/folder/a.csv");
        w.desktop.saveAnswers.push_back(csv);
        w.click("sButton8");
        const QString html = w.work.filePath("no/such/folder/a.html");
        w.desktop.saveAnswers.push_back(html);
        w.click("sButton9");
        QCOMPARE(w.desktop.errors,
                 QStringList({"Cannot create file " + csv + ".", "Cannot Create file " + html + "."}));
    }

    // Edits go through the view's model, as typing in a cell does, and the savers must pick them
    // up. Row 2 is left untouched, to show that an unedited address is saved beside them as
    // before.
    void editedCellsAreQuotedInCsvAndEscapedInHtml() {
        WindowFixture w;
        w.start();
        openAndExtract(w, kThreeAtsTwoAddresses);
        QAbstractItemModel* model = w.find<QTableView>("AdvStringGrid2")->model();
        model->setData(model->index(1, 0), QString("Doe, John <john@x.org>"));
        model->setData(model->index(3, 0), QString("say \"hi\"<script>"));
        const QString csv = w.work.filePath("edited.csv");
        const QString html = w.work.filePath("edited.html");
        w.desktop.saveAnswers = {csv, html};
        w.click("sButton8");
        w.click("sButton9");
        // A cell with a comma or a quote is put in quotes and its inner quotes are doubled: say
        // "hi" becomes say ""hi"". A cell that merely ends with CR LF, like row 2, stays unquoted.
        // The edited cells have lost their CR LF, so no blank line follows them.
        QCOMPARE(WindowFixture::read(csv),
                 QByteArray("Email\r\n\"Doe, John <john@x.org>\"\r\n"
                            "second.one@mail.example.org\r\n\r\n\"say \"\"hi\"\"<script>\"\r\n"));
        const QByteArray page = WindowFixture::read(html);
        QVERIFY(page.contains("Doe, John &lt;john@x.org&gt;"));
        QVERIFY(page.contains("say &quot;hi&quot;&lt;script&gt;"));
        // A raw tag from a cell would become part of the page, so it must appear in its escaped
        // form alone.
        QVERIFY(!page.contains("<script>"));
    }

    // The opened file has two "@", so the grid has two rows for addresses, while the shared buffer
    // gets three. Scanning the buffer would run past the grid and report addresses from no open
    // file.
    void theGridHoldsEveryAddressTheRunReports() {
        WindowFixture w;
        w.start();
        openAndExtract(w, "one: a@example.com x1@example.com\r\n");
        // The shared buffer now holds other addresses, more than the grid has rows for:
        // the tab still scans the file it opened, and counts it again.
        SharedState& state = w.form->state();
        SourceForWriting(state).clear();
        state.SourceStream.write("x1@example.com x2@example.com x3@example.com");
        w.click("sButton2");
        QCOMPARE(gridColumn(w), QStringList({"Email", "a@example.com\r\n", "x1@example.com\r\n"}));
        QCOMPARE(w.text("Label6"), QString("Total Number of emails Extracted = 2"));
        QCOMPARE(state.ResultStream.view(), std::string_view("a@example.com\r\nx1@example.com\r\n"));
    }

    // One save works and one fails for want of a folder. The failure message carries the system's
    // reason, unlike the CSV and HTML ones, and the window must not be left minimised after
    // either.
    void workbookSaveWritesTheFileOrSaysItCouldNot() {
        WindowFixture w;
        w.start();
        openAndExtract(w, kThreeAtsTwoAddresses);
        const QString book = w.work.filePath("book.xls");
        const QString nowhere = w.work.filePath("no/such/folder/book.xls");
        w.desktop.saveAnswers = {book, nowhere};
        w.click("sButton10");
        QVERIFY(QFileInfo(book).size() >= 4096);
        QVERIFY(w.desktop.errors.isEmpty());
        w.click("sButton10");
        QCOMPARE(w.desktop.errors, QStringList({"Cannot create file " + nowhere + ": No such file or directory."}));
        QVERIFY(!w.form->isMinimized());
        // A maximised window comes back maximised.
        w.form->showMaximized();
        w.desktop.saveAnswers = {book};
        w.click("sButton10");
        QVERIFY(w.form->windowState() & Qt::WindowMaximized);
        QVERIFY(!w.form->isMinimized());
    }

    void theWindowFitsTheScreen() {
        WindowFixture w;
        TForm1& form = w.start();
        form.show();
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The frame's rectangle is tested, title bar and borders included, since the client area
        // could fit while the frame hangs over the edge. The failure text lists both rectangles
        // and the screen's size.
        QVERIFY2(available.contains(form.frameGeometry()),
                 qPrintable(QString("window %1,%2 %3x%4 (frame %7,%8 %9x%10) on a screen of %5x%6")
                                .arg(form.geometry().x())
                                .arg(form.geometry().y())
                                .arg(form.width())
                                .arg(form.height())
                                .arg(available.width())
                                .arg(available.height())
                                .arg(form.frameGeometry().x())
                                .arg(form.frameGeometry().y())
                                .arg(form.frameGeometry().width())
                                .arg(form.frameGeometry().height())));
        if (available.width() >= 1118 && available.height() >= 660)
            QCOMPARE(form.frameGeometry().size(), QSize(1118, 660));
        QVERIFY(!form.windowIcon().isNull());
    }

    // No answer is queued, so the four dialogs are cancelled, yet the filters they were given are
    // recorded in click order: index 1 is the text button and index 3 the HTML one.
    void openDialogsAlsoOfferAllFiles() {
        WindowFixture w;
        w.start();
        for (const char* name : {"sButton1", "sButton11", "sButton12", "sButton13"}) w.click(name);
        QCOMPARE(w.desktop.dialogFilters.size(), 4);
        QCOMPARE(w.desktop.dialogFilters[1], QStringList({"( Text Files ) (*.txt)", "All files (*)"}));
        QCOMPARE(w.desktop.dialogFilters[3], QStringList({"( HTML  Files ) (*.html)", "(*.htm)", "All files (*)"}));
    }

    void captionsShowInFullAndLongNamesAreShortenedInTheMiddle() {
        WindowFixture w;
        w.start();
        w.desktop.openAnswers.push_back(w.file("a.txt", "one\ntwo\n"));
        w.click("sButton11");
        auto* invalid = w.find<QPlainTextEdit>("sRichEdit2");
        // There are 12,344 lines with an end and one without, which makes 12,345. Five digits is
        // the width the label has to show without cutting.
        invalid->setPlainText(QString("x\n").repeated(12344) + "x");
        auto* count = w.find<QLabel>("sLabel3");
        QCOMPARE(count->text(), QString("invalid emails : 12345"));
        QVERIFY(count->sizeHint().width() <= count->width());

        // Thirty nested folders make the path far wider than the label. The label must keep its
        // caption and the file's name and put the ellipsis between them, and the tooltip keeps the
        // full path.
        const QString deep = w.work.filePath(QString("folder/").repeated(30) + "deep.txt");
        w.desktop.openAnswers.push_back(w.file(QString("folder/").repeated(30) + "deep.txt", "x"));
        w.click("sButton11");
        auto* current = w.find<QLabel>("Label5");
        QVERIFY(current->text().startsWith("Current File : "));
        QVERIFY(current->text().endsWith("deep.txt"));
        QVERIFY(current->text().contains(QChar(0x2026)));
        QVERIFY(current->sizeHint().width() <= current->width());
        QCOMPARE(current->toolTip(), deep);
    }

    // Row 3 is selected before row 1, yet the copy comes in row order. Each address ends with one
    // LF in place of its CR LF, and the empty selection adds no blank line.
    void selectedCellsAndAllAddressesCopyAsLines() {
        WindowFixture w;
        w.start();
        openAndExtract(w, "one@example.com two@example.org three@example.net x");
        auto* table = w.find<QTableView>("AdvStringGrid2");
        table->selectionModel()->select(table->model()->index(3, 0), QItemSelectionModel::Select);
        table->selectionModel()->select(table->model()->index(1, 0), QItemSelectionModel::Select);
        table->selectionModel()->select(table->model()->index(5, 0), QItemSelectionModel::Select);  // empty
        w.form->findChild<QAction*>("GridCopy")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("one@example.com\nthree@example.net\n"));
        w.form->findChild<QAction*>("GridCopyAll")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString("one@example.com\ntwo@example.org\nthree@example.net\n"));
        QCOMPARE(w.form->findChild<QAction*>("GridCopy")->shortcut(), QKeySequence(QKeySequence::Copy));
    }

    // CR, LF and CR LF each end a line, and the pair counts once: the first file mixes all three
    // and has four lines. A line end at the end of the file opens no further line, so "a\rb\rc\r"
    // has three.
    void panesEndLinesAtCrLfLfOrCrAndShowEightBitText() {
        WindowFixture w;
        w.start();
        w.desktop.openAnswers.push_back(w.file("mixed.txt", "one\rtwo\r\nthree\nfour"));
        w.click("sButton11");
        auto* pane = w.find<TextPane>("sRichEdit1");
        QCOMPARE(w.text("sLabel1"), QString("Number of Lines in this file = 4"));
        QCOMPARE(pane->lineText(1), QString("two"));
        QCOMPARE(pane->lineText(2), QString("three"));

        w.desktop.openAnswers.push_back(w.file("cr.txt", "a\rb\rc\r"));
        w.click("sButton11");
        QCOMPARE(w.text("sLabel1"), QString("Number of Lines in this file = 3"));

        w.desktop.openAnswers.push_back(w.file("latin.txt", "caf\xE9 \x80uro \x81\nutf-8 caf\xC3\xA9\n"));
        w.click("sButton11");
        // The first line isn't valid UTF-8 and is read as Windows-1252: 0xE9 is an accented e and
        // 0x80 the euro sign, while 0x81, which has no character there, shows as U+0081. The
        // second line of the same file is valid and read as UTF-8, so the choice is made for each
        // line.
        QCOMPARE(pane->lineText(0), QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xACuro \xC2\x81"));
        QCOMPARE(pane->lineText(1), QString::fromUtf8("utf-8 caf\xC3\xA9"));
    }

    void aGridOfManyEmptyRowsShowsOnlyWhatItHolds() {
        WindowFixture w;
        w.start();
        openAndExtract(w, QByteArray(200000, '@') + " one@example.com x");
        GridModel& grid = w.form->scanFileTab().grid();
        // There are 200,000 lone "@" and one in the address, and the heading makes it 200,002
        // rows. The one address found goes to row 1, not to a row that matches the place of its
        // "@".
        QCOMPARE(grid.rowCount(), 200002);
        QCOMPARE(grid.cell(0, 1), std::string("one@example.com\r\n"));
        QCOMPARE(grid.cell(0, 200001), std::string());
        // The views see the rows written and a bounded tail of empty ones.
        QAbstractItemModel* shown = w.find<QTableView>("AdvStringGrid2")->model();
        // The view shows the heading, the one address and 1000 empty rows, far fewer than the grid
        // itself has.
        QCOMPARE(shown->rowCount(), 2 + 1000);
        // The heading is fixed; the addresses can be edited.
        QVERIFY(!(shown->flags(shown->index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(shown->flags(shown->index(1, 0)) & Qt::ItemIsEditable);
    }

    void paneLinesAreSelectedAndCopied() {
        WindowFixture w;
        w.start();
        w.desktop.openAnswers.push_back(w.file("lines.txt", "first\nsecond\r\nthird\rfourth\n"));
        w.click("sButton11");
        auto* pane = w.find<TextPane>("sRichEdit1");
        QCOMPARE(pane->selectedText(), QString());
        // The whole text is copied with an LF after each line, whichever line end the file had
        // there.
        QTest::keyClick(pane, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("first\nsecond\nthird\nfourth\n"));

        // Aims the mouse by line height: two pixels below one line height is inside the second
        // line, and two below two heights is inside the third. Whole lines are selected, so the
        // drag's position across the line doesn't matter.
        const int lineHeight = pane->fontMetrics().height();
        QTest::mousePress(pane->viewport(), Qt::LeftButton, {}, QPoint(20, lineHeight + 2));
        QTest::mouseMove(pane->viewport(), QPoint(20, 2 * lineHeight + 2));
        QTest::mouseRelease(pane->viewport(), Qt::LeftButton, {}, QPoint(20, 2 * lineHeight + 2));
        QCOMPARE(pane->selectedText(), QString("second\nthird\n"));
        // Shift and Down move the end of the selection that the mouse made and keep its start, so
        // "fourth" is added.
        QTest::keyClick(pane, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(pane->selectedText(), QString("second\nthird\nfourth\n"));
    }

    void shortcutsOpenAndExtract() {
        WindowFixture w;
        TForm1& form = w.start();
        form.show();
        // Qt delivers shortcuts within the active window, so the key presses would have no effect
        // if the test didn't wait for activation.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        w.desktop.openAnswers.push_back(w.file("keys.txt", kThreeAtsTwoAddresses));
        w.find<QPushButton>("sButton2")->setFocus();
        QTest::keyClick(w.find<QPushButton>("sButton2"), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(w.desktop.dialogs, QStringList({"OpenDialog2"}));
        QTest::keyClick(w.find<QPushButton>("sButton2"), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(w.text("Label6"), QString("Total Number of emails Extracted = 2"));
    }

    void plausibleOnlyKeepsRealAddressesAndIsRemembered() {
        const QByteArray mixed = "free@GLIBC_2.2.5 ann@example.com icon@2x.png bob@mail.example.co.uk x";
        {
            WindowFixture w;
            w.start();
            QVERIFY(!w.find<QCheckBox>("sCheckBox1")->isChecked());
            w.find<QCheckBox>("sCheckBox1")->setChecked(true);
            openAndExtract(w, mixed);
            QCOMPARE(gridColumn(w).mid(0, 3),
                     QStringList({"Email", "ann@example.com\r\n", "bob@mail.example.co.uk\r\n"}));
            QCOMPARE(gridColumn(w)[3], QString());
            QCOMPARE(w.text("Label4"), QString("Total Number of emails founded = 4"));
            QCOMPARE(w.text("Label6"), QString("Total Number of emails Extracted = 2"));
            QCOMPARE(w.form->state().ResultStream.view(),
                     std::string_view("ann@example.com\r\nbob@mail.example.co.uk\r\n"));

            // A new window on the same configuration starts ticked.
            w.form.reset();
            // The old window is destroyed first, and the fixture keeps its configuration folder,
            // so the tick can only come from what was stored. The folder tab's own filter box must
            // not have changed with it.
            w.start();
            QVERIFY(w.find<QCheckBox>("sCheckBox1")->isChecked());
            QVERIFY(!w.find<QCheckBox>("sCheckBox2")->isChecked());
            w.find<QCheckBox>("sCheckBox1")->setChecked(false);
            openAndExtract(w, mixed);
            QCOMPARE(w.text("Label6"), QString("Total Number of emails Extracted = 4"));
            QVERIFY(w.desktop.errors.isEmpty());
        }
    }

    // A plain file takes the place of the folder, so the options can't be stored. Clicking a box
    // must still work, and the user must not get the same message at each click.
    void aSettingsFolderThatCantBeWrittenIsReportedOnce() {
        WindowFixture w;
        // A file where the settings folder should be.
        QFile blocker(w.config.filePath("Norvale"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        w.start();
        // Two boxes toggled three times make six attempts to store the options, against one
        // message expected.
        for (int click = 0; click < 3; ++click) {
            w.find<QCheckBox>("sCheckBox1")->toggle();
            w.find<QCheckBox>("sCheckBox3")->toggle();
        }
        QCOMPARE(w.desktop.errors.size(), 1);
        QVERIFY2(w.desktop.errors[0].startsWith("Cannot create file "), qPrintable(w.desktop.errors[0]));
    }

    // Follows the option from a plain run to a run that unpacks, then to a damaged stream, the
    // warning box and a new window.
    void lookInsideExtractsWhatACompressedFileHoldsAndIsRemembered() {
        const QByteArray letter = "To: ann@example.com\nCc: bob@example.org\n";
        WindowFixture w;
        w.start();
        QVERIFY(!w.find<QCheckBox>("sCheckBox3")->isChecked());
        w.desktop.openAnswers.push_back(w.file("letter.txt.gz", WindowFixture::gzipped(letter)));
        w.click("sButton11");
        w.click("sButton2");
        // Without the option the compressed bytes are scanned as they lie, and the two addresses
        // in the letter aren't readable there.
        QCOMPARE(w.text("Label6"), QString("Total Number of emails Extracted = 0"));

        w.find<QCheckBox>("sCheckBox3")->setChecked(true);
        w.click("sButton2");
        QCOMPARE(gridColumn(w), QStringList({"Email", "ann@example.com\r\n", "bob@example.org\r\n"}));
        QCOMPARE(w.text("Label6"), QString("Total Number of emails Extracted = 2"));
        QCOMPARE(w.form->state().ResultStream.view(), std::string_view("ann@example.com\r\nbob@example.org\r\n"));
        // The pane still shows the file's own bytes.
        QCOMPARE(std::string(w.find<TextPane>("sRichEdit1")->bytes()), WindowFixture::gzipped(letter).toStdString());

        QVERIFY(w.desktop.notices.isEmpty());

        // A damaged stream: what was read is kept, and a notice names the file and the reason.
        QByteArray noise(1 << 20, '\0');
        // A fixed generator fills the megabyte with bytes that hardly compress; the unsigned state
        // wraps on overflow. The packed size then lies almost wholly in the noise, so a cut at
        // half the length falls after the letter and before the late address. The result is the
        // letter's two addresses and a notice.
        quint32 state = 12345;
        for (char& c : noise) c = static_cast<char>((state = state * 1103515245U + 12345U) >> 24);
        const QByteArray packed = WindowFixture::gzipped(letter + noise + "late@example.com\n");
        const QString cut = w.file("cut.txt.gz", packed.left(packed.size() / 2));
        w.desktop.openAnswers.push_back(cut);
        w.click("sButton11");
        w.click("sButton2");
        QCOMPARE(w.text("Label6"), QString("Total Number of emails Extracted = 2"));
        QCOMPARE(w.desktop.notices.size(), 1);
        QVERIFY2(w.desktop.notices[0].contains(QDir::toNativeSeparators(cut) + ": "), qPrintable(w.desktop.notices[0]));
        // Past ten places the box says how many more, and its details list every one.
        std::vector<std::string> many;
        // Twelve places are two more than the box lists, so its text ends with the number left
        // over and the details hold twelve lines, the last of them m12.
        for (int place = 1; place <= 12; ++place) many.push_back("a.zip!m" + std::to_string(place) + ".gz: cut short");
        ShowLookInsideWarnings(w.desktop, nullptr, many);
        QVERIFY2(w.desktop.notices.back().endsWith("(2 more under Show Details)"),
                 qPrintable(w.desktop.notices.back()));
        QCOMPARE(w.desktop.noticeDetails.back().split('\n').size(), 12);
        QVERIFY(w.desktop.noticeDetails.back().endsWith("a.zip!m12.gz: cut short"));

        w.form.reset();
        w.start();
        QVERIFY(w.find<QCheckBox>("sCheckBox3")->isChecked());
        QVERIFY(!w.find<QCheckBox>("sCheckBox4")->isChecked());
        QVERIFY(w.desktop.errors.isEmpty());
    }

    // Looking inside, the found count is of the "@" the run read, escaped ones included.
    void aLookInsideRunCountsTheAtsItRead() {
        WindowFixture w;
        w.start();
        w.desktop.openAnswers.push_back(
            w.file("page.html", "<p>a&#64;example.com, b&#x40;example.org, c&commat;example.net, d@example.com</p>"));
        w.click("sButton13");
        QCOMPARE(w.text("Label4"), QString("Total Number of emails founded = 1"));
        w.find<QCheckBox>("sCheckBox3")->setChecked(true);
        w.click("sButton2");
        QCOMPARE(w.text("Label4"), QString("Total Number of emails founded = 4"));
        QCOMPARE(w.text("Label6"), QString("Total Number of emails Extracted = 4"));
    }

    // The options file bounds looking inside: a decoder past "max_seconds"
    // leaves the file's own addresses and a notice that names the reason.
    void theOptionsFilesBudgetEndsADecoderThatRunsPastIt() {
        WindowFixture w;
        // The options file is put in place before start(), so the limits are the ones this window
        // begins with, and the option to look inside is on without a click.
        QDir().mkpath(w.config.filePath("Norvale/Quillmark/config"));
        QFile options(w.config.filePath("Norvale/Quillmark/config/options.txt"));
        QVERIFY(options.open(QIODevice::WriteOnly));
        options.write("look_inside_file=1\nmax_seconds=1\nmax_memory=x\n");
        options.close();
        w.start();
        QCOMPARE(w.form->state().lookInsideLimits.seconds, 1u);
        // The value "x" isn't a number, so the memory limit stays at its default, while the valid
        // line for the seconds still takes effect.
        QCOMPARE(w.form->state().lookInsideLimits.memory, quillmark::LookInsideLimits{}.memory);
        const QString pdf = w.file("fan.pdf", QByteArray::fromStdString(quillmark::testing::FanOutPdf(40)));
        w.desktop.openAnswers.push_back(pdf);
        w.click("sButton11");
        w.click("sButton2");
        // The run that hit the limit is not thrown away as a whole: the two addresses it could
        // give are in the grid, and the one notice says why there may be more.
        QCOMPARE(gridColumn(w), QStringList({"Email", "own@example.org\r\n", "deep@example.org\r\n"}));
        QCOMPARE(w.desktop.notices.size(), 1);
        QVERIFY2(w.desktop.notices[0].endsWith(QDir::toNativeSeparators(pdf) +
                                               ": not looked inside: the decoder ran past 1 s"),
                 qPrintable(w.desktop.notices[0]));
    }

    void longLinesShowEveryByteAndScrollToTheirEnd() {
        WindowFixture w;
        w.start();
        auto* pane = w.find<TextPane>("sRichEdit1");
        QScrollBar* across = pane->horizontalScrollBar();
        // The rightmost pixel that can be brought into view: the largest scroll value plus the
        // width seen at once. It has to cover the line's measured width, with up to a twentieth to
        // spare.
        const auto reach = [&] { return across->maximum() + pane->viewport()->width(); };

        // A one-line 10 kB file: every byte is in the line, and the scroll reaches its end.
        const QByteArray wide = QByteArray(10000, 'W') + " end@example.com";
        w.desktop.openAnswers.push_back(w.file("wide.txt", wide));
        w.click("sButton11");
        QCOMPARE(pane->lineText(0), QString::fromLatin1(wide));
        const int wideWidth = pane->fontMetrics().horizontalAdvance(QString::fromLatin1(wide));
        QVERIFY2(reach() >= wideWidth && reach() <= wideWidth + wideWidth / 20,
                 qPrintable(QString("reach %1, line %2").arg(reach()).arg(wideWidth)));

        // The same number of narrow letters scrolls less far: widths are measured, not counted.
        const QByteArray narrow = QByteArray(10000, 'i') + " end@example.com";
        // The long line comes second here, after a short one, so the scroll range has to follow
        // the widest line and not the first.
        w.desktop.openAnswers.push_back(w.file("narrow.txt", "short\n" + narrow + "\n"));
        w.click("sButton11");
        const int narrowWidth = pane->fontMetrics().horizontalAdvance(QString::fromLatin1(narrow));
        QVERIFY(narrowWidth < wideWidth);
        QVERIFY2(reach() >= narrowWidth && reach() <= narrowWidth + narrowWidth / 20,
                 qPrintable(QString("reach %1, line %2").arg(reach()).arg(narrowWidth)));

        // Scrolled to the end, the line's last characters are painted there, not blank.
        across->setValue(across->maximum());
        QImage shot(pane->viewport()->size(), QImage::Format_RGB32);
        pane->viewport()->render(&shot);
        // The background colour is taken from the lower right corner, below the two lines of text.
        // Pixels in the top two line heights that differ from it count as ink, and more than 50 of
        // them mean that the line's end was drawn.
        const QRgb background = shot.pixel(shot.width() - 2, shot.height() - 2);
        int inked = 0;
        for (int x = 0; x < shot.width(); ++x)
            for (int y = 0; y < 2 * pane->fontMetrics().height(); ++y) inked += shot.pixel(x, y) != background;
        QVERIFY(inked > 50);
    }

    void theAddedCheckBoxesOverlapNoOtherControl() {
        WindowFixture w;
        w.start();
        for (const char* name : {"sCheckBox1", "sCheckBox2", "sCheckBox3", "sCheckBox4"}) {
            QWidget* box = w.find(name);
            // Only direct children of the same parent are compared, since their rectangles share
            // one coordinate system. Controls without an object name are passed over.
            for (QWidget* other : box->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (other == box || other->objectName().isEmpty()) continue;
                QVERIFY2(!box->geometry().intersects(other->geometry()),
                         qPrintable(QString("%1 overlaps %2").arg(name, other->objectName())));
            }
        }
    }

    void tabOrderFollowsTheLayout() {
        WindowFixture w;
        TForm1& form = w.start();
        form.show();
        // Follows the focus chain from the named control and notes the ones a user would stop at,
        // skipping those that don't take Tab or that aren't visible in the form.
        const auto chainFrom = [&](const char* first, int length) {
            QStringList names;
            QWidget* at = w.find(first);
            for (int i = 0; i < length; ++i, at = at->nextInFocusChain()) {
                while (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisibleTo(&form)) at = at->nextInFocusChain();
                names << at->objectName();
            }
            return names;
        };
        QCOMPARE(chainFrom("sButton1", 13),
                 QStringList({"sButton1", "sButton11", "sButton12", "sButton13", "sButton2", "sButton9", "sButton10",
                              "sButton8", "sCheckBox3", "sRichEdit1", "AdvStringGrid2", "sCheckBox1", "sRichEdit2"}));
        // The second page has to be the current one first: controls on a hidden page don't count
        // as visible to the form and would be skipped.
        w.find<QTabWidget>("sPageControl1")->setCurrentIndex(1);
        QCOMPARE(chainFrom("sButton5", 17),
                 QStringList({"sButton5", "sRadioGroup1_item0", "sRadioGroup1_item1", "sRadioGroup1_item2",
                              "sRadioGroup1_item3", "sRadioGroup1_item4", "sCheckBox2", "sButton4", "Edit2", "sButton6",
                              "sCheckBox4", "Button1", "Button2", "Button3", "Button4", "sListBox1", "sRichEdit4"}));
    }

    void theHeadingStaysWhileRowsScrollAndRowsAndColumnsResize() {
        WindowFixture w;
        w.start();
        QByteArray many;
        for (int i = 0; i < 200; ++i) many += "user" + QByteArray::number(i) + "@example.com ";
        openAndExtract(w, many);
        auto* table = w.find<QTableView>("AdvStringGrid2");
        table->scrollToBottom();
        QVERIFY(table->horizontalHeader()->isVisibleTo(w.form.get()));
        QCOMPARE(table->model()->headerData(0, Qt::Horizontal).toString(), QString("Email"));
        // Row 0 of the model holds the heading but is hidden in the table; the header above the
        // rows shows it instead and so stays while they scroll. The first visible row past 100
        // shows that the table really did scroll.
        QVERIFY(table->isRowHidden(0));
        QCOMPARE(table->rowAt(0) > 100, true);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
        QCOMPARE(table->columnWidth(0), 400);

        // A row's bottom line dragged 20 px down makes the row 20 px higher.
        table->scrollToTop();
        QWidget* viewport = table->viewport();
        const int bottom = table->rowViewportPosition(2) + table->rowHeight(2);
        // Builds the mouse events by hand so that the buttons are right for each kind: a move
        // names no button of its own but has the left one held, and a release names the left one
        // with none held.
        const auto send = [&](QEvent::Type type, int y, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(60, y), viewport->mapToGlobal(QPointF(60, y)),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        };
        send(QEvent::MouseButtonPress, bottom, Qt::LeftButton);
        send(QEvent::MouseMove, bottom + 20, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, bottom + 20, Qt::NoButton);
        // Row 2 goes from 22 to 42 pixels, and row 3 keeps its 22, so the drag changes the row
        // above the line and no other.
        QCOMPARE(table->rowHeight(2), 42);
        QCOMPARE(table->rowHeight(3), 22);

        // The cell with the focus is drawn in bold: wider for the same text.
        QStyleOptionViewItem option;
        option.initFrom(table);
        option.font = table->font();
        const QModelIndex cell = table->model()->index(1, 0);
        // Measures the same cell twice, first without and then with the focus state, so the
        // difference comes from the font alone.
        const int plain = table->itemDelegate()->sizeHint(option, cell).width();
        option.state |= QStyle::State_HasFocus;
        QVERIFY(table->itemDelegate()->sizeHint(option, cell).width() > plain);
    }

    void workbooksOfMoreRowsThanASheetHoldsAreSavedInEitherFormat() {
        WindowFixture w;
        w.start();
        // With the heading repeated on each sheet, an .xls sheet has room for 65,535 addresses,
        // fewer than the 70,000 here.
        QByteArray many;
        for (int i = 0; i < 70000; ++i) many += "a" + QByteArray::number(i) + "@example.com ";
        w.desktop.openAnswers.push_back(w.file("many.txt", many));
        w.click("sButton11");
        w.click("sButton2");
        // The answers are taken in order: the first click saves the .xls file and the second the
        // .xlsx one. One notice is expected for both, since the second needs no split.
        w.desktop.saveAnswers = {w.work.filePath("many.xls"), w.work.filePath("many.xlsx")};
        w.click("sButton10");
        w.click("sButton10");
        QVERIFY2(w.desktop.errors.isEmpty(), qPrintable(w.desktop.errors.join('\n')));
        QVERIFY(QFileInfo(w.work.filePath("many.xls")).size() > 0);
        QVERIFY(QFileInfo(w.work.filePath("many.xlsx")).size() > 0);
        // 70,000 rows take two .xls sheets of 65,536 rows, heading included, and one .xlsx sheet.
        QCOMPARE(w.desktop.notices, QStringList({"Saved 70,000 addresses on 2 sheets, each under the heading row."}));
        // The .xls filter comes first; the .xlsx choice follows it.
        QCOMPARE(w.desktop.saveFilters.last(), QStringList({"(Excel Files) (*.xls)", "(Excel Workbook) (*.xlsx)"}));
    }

    void commandsDuringARunAreGreyedOutAndStillRefused() {
        WindowFixture w;
        w.start();
        // Four megabytes are enough for the scan to pump events while it works, and the address at
        // the very end proves that the run got through the whole file.
        QByteArray big(4 << 20, 'x');
        big.append(" last@example.com ");
        w.desktop.openAnswers.push_back(w.file("big.txt", big));
        w.click("sButton11");
        // The gauge shows runs: an opened file leaves it at its start.
        QCOMPARE(w.find<QProgressBar>("sGauge1")->value(), 0);
        const QStringList conflicting = {"sButton11", "sButton2", "sButton8", "Button2", "sButton4", "sButton5"};
        QStringList greyed;
        // Clicks that arrive while the scan pumps events: greyed-out buttons take none.
        QTimer::singleShot(0, [&] {
            for (const QString& name : conflicting)
                if (!w.find<QWidget>(qPrintable(name))->isEnabled()) greyed << name;
            QVERIFY(w.find<QWidget>("sButton6")->isEnabled());  // Stop stays live
            // This answer must stay unused: the open button is disabled and its click opens no
            // dialog. If it were taken, Label5 would name other.txt at the end.
            w.desktop.openAnswers.push_back(w.file("other.txt", "other@example.com others"));
            w.click("sButton11");
            w.click("sButton2");
            // A command that reaches the tab anyway, as a drop does, is refused with the reason.
            w.form->scanFileTab().openFile(w.file("dropped.txt", "x"));
        });
        w.click("sButton2");
        QCOMPARE(greyed, conflicting);
        // One message, although three commands were tried: the two clicks on disabled buttons are
        // silent, and the direct call to openFile is the one that gets refused aloud.
        QCOMPARE(w.desktop.errors, QStringList({QString::fromUtf8(kBusyMessage)}));
        for (const QString& name : conflicting) QVERIFY(w.find<QWidget>(qPrintable(name))->isEnabled());
        QCOMPARE(gridColumn(w).at(1), QString("last@example.com\r\n"));
        QVERIFY(w.text("Label5").endsWith("big.txt"));
        // The flag has to be cleared when the run ends, or each later command would be refused as
        // busy.
        QVERIFY(!w.form->state().runInProgress);
    }

    // The gauge's last value is painted by the event loop after the run, and
    // the gauge is left painting.
    void theGaugeIsPaintedByTheEventLoopAfterARun() {
        WindowFixture w;
        TForm1& form = w.start();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* gauge = w.find<QProgressBar>("sGauge1");
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) ++paints;
                // Returning false passes the event on, so the gauge still paints itself while its
                // paints are counted.
                return false;
            }
        } counter;
        gauge->installEventFilter(&counter);
        openAndExtract(w, kThreeAtsTwoAddresses);
        QCOMPARE(gauge->value(), 100);
        QVERIFY(gauge->updatesEnabled());
        // The count is taken right after the run, and then the event loop is given time. A further
        // paint shows that the final value reaches the screen without a forced repaint.
        const int paintedDuringTheRun = counter.paints;
        QTRY_VERIFY(counter.paints > paintedDuringTheRun);
        gauge->removeEventFilter(&counter);
    }

    void growingTheWindowGrowsThePanesAndTheCommandsStay() {
        WindowFixture w;
        TForm1& form = w.start();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* grid = w.find<QWidget>("AdvStringGrid2");
        auto* pane = w.find<QWidget>("sRichEdit1");
        auto* invalid = w.find<QWidget>("sRichEdit2");
        auto* gauge = w.find<QWidget>("sGauge1");
        auto* extract = w.find<QWidget>("sButton2");
        const QRect extractBefore = extract->geometry();
        form.resize(1500, 1000);
        QWidget* page = grid->parentWidget();
        QTRY_VERIFY(page->width() > 1094 && page->height() > 591);
        // Anchored controls keep the form's distances to the page's far edges (1094 x 591 on the form).
        const auto gapRight = [&](QWidget* c) { return page->width() - (c->geometry().x() + c->width()); };
        const auto gapBottom = [&](QWidget* c) { return page->height() - (c->geometry().y() + c->height()); };
        // On the form the grid ends 5 pixels from the right edge and 142 from the bottom, and it
        // must do so on the larger page. Its upper left corner stays where it was, so the grid
        // grows both ways.
        QCOMPARE(QPoint(gapRight(grid), gapBottom(grid)), QPoint(1094 - (600 + 489), 591 - (96 + 353)));
        QCOMPARE(grid->geometry().topLeft(), QPoint(600, 96));
        // The text pane keeps its place and its width of 585 and grows downwards only, staying 38
        // pixels above the page's lower edge.
        QCOMPARE(QRect(pane->x(), pane->y(), pane->width(), gapBottom(pane)), QRect(8, 96, 585, 591 - (96 + 457)));
        QCOMPARE(QPoint(gapRight(invalid), gapBottom(invalid)), QPoint(1094 - (600 + 489), 591 - (470 + 83)));
        // The invalid pane moves down with the lower edge and widens, but doesn't grow in height;
        // the room gained goes to the grid above it.
        QCOMPARE(invalid->height(), 83);
        QCOMPARE(extract->geometry(), extractBefore);
        QCOMPARE(gauge->geometry().bottom(), gauge->parentWidget()->height() - 1);
        QCOMPARE(gauge->width(), gauge->parentWidget()->width());
    }

    // On a 1024 x 700 screen the panes give room and every command stays
    // whole, in its page, apart from the others.
    void theWindowFitsA1024By700ScreenWithEveryCommandWhole() {
        WindowFixture w;
        TForm1& form = w.start();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The window's title bar and borders add to the client size, so they are measured here and
        // counted against the screen. Another 30 pixels of the height are left free.
        const QSize frame = form.frameGeometry().size() - form.size();
        QVERIFY2(form.minimumWidth() + frame.width() <= 1024 && form.minimumHeight() + frame.height() <= 700 - 30,
                 qPrintable(QString("%1x%2").arg(form.minimumWidth()).arg(form.minimumHeight())));
        auto* pages = w.find<QTabWidget>("sPageControl1");
        // Tries the smallest size the form allows and the largest that fits the 1024 by 670 space,
        // as a layout could hold at one and fail at the other.
        for (const QSize size : {form.minimumSize(), QSize(1024, 700) - frame - QSize(0, 30)}) {
            form.resize(size);
            for (int tab = 0; tab < pages->count(); ++tab) {
                pages->setCurrentIndex(tab);
                QWidget* page = pages->widget(tab);
                // Waits until the page is narrower than its 1094 pixels on the form; before that
                // the controls would still be at their old places.
                QTRY_VERIFY(page->width() < 1094);
                QList<QWidget*> commands;
                for (QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    if (!control->isVisibleTo(page) || control->objectName().isEmpty()) continue;
                    QVERIFY2(page->rect().contains(control->geometry()),
                             qPrintable(control->objectName() + " is cut at " + QString::number(page->width())));
                    QVERIFY2(control->width() > 40 && control->height() > 10, qPrintable(control->objectName()));
                    // Controls that take Tab, and group boxes, count as commands and are tested
                    // against one another. Labels have to lie within the page, but aren't checked
                    // for overlap.
                    if (control->focusPolicy() & Qt::TabFocus || qobject_cast<QGroupBox*>(control)) commands << control;
                }
                for (QWidget* a : commands)
                    for (QWidget* b : commands)
                        QVERIFY2(a == b || !a->geometry().intersects(b->geometry()),
                                 qPrintable(a->objectName() + " overlaps " + b->objectName()));
            }
        }
        // Back at the form's size, every control is at its form place again.
        form.resize(form.minimumSize().expandedTo(QSize(1114, 656)));
        pages->setCurrentIndex(0);
        QTRY_COMPARE(w.find("sButton8")->geometry(), QRect(917, 37, 140, 25));
        QCOMPARE(w.find("sRichEdit1")->width(), 585);
    }

    // While a decoder works the window keeps answering and shows Stop beside
    // Extract, with the focus; Esc ends the run, and the tab is as opening
    // left it. Closing the window ends the run too.
    void escStopsALookInsideRunWhileTheWindowAnswers_data() {
        // One test body covers both ways to end a run, and the flag picks between Esc and closing
        // the window.
        QTest::addColumn<bool>("closing");
        QTest::newRow("Esc") << false;
        QTest::newRow("closing the window") << true;
    }

    void escStopsALookInsideRunWhileTheWindowAnswers() {
        QFETCH(bool, closing);
        WindowFixture w;
        TForm1& form = w.start();
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Pages a decoder takes minutes over.
        w.desktop.openAnswers.push_back(
            w.file("fan.pdf", QByteArray::fromStdString(quillmark::testing::FanOutPdf(40))));
        w.click("sButton11");
        // The label and the grid are kept as opening left them, because a stopped run has to give
        // back just that state.
        const QString found = w.text("Label4");
        const QStringList opened = gridColumn(w);
        w.find<QCheckBox>("sCheckBox3")->setChecked(true);
        auto* stop = w.find<QPushButton>("sButtonStop");
        auto* extract = w.find<QPushButton>("sButton2");
        QVERIFY(stop->isHidden());
        int ticksDuringRun = 0;
        bool stopOffered = false;
        QTimer ticker;
        ticker.setInterval(10);
        // The timer fires only if the run lets events through, so the ticks themselves prove that
        // the window answers. Ticks outside a run are ignored, and the twentieth, after about 200
        // milliseconds, acts once.
        connect(&ticker, &QTimer::timeout, [&] {
            if (!w.form->state().runInProgress) return;
            if (++ticksDuringRun != 20) return;
            // Taken while the run is on, since Stop is hidden again as soon as it ends. The button
            // must be visible, enabled and focused, or Esc would go to another control, and
            // Extract must be disabled.
            stopOffered = !stop->isHidden() && stop->isEnabled() && stop->hasFocus() && !extract->isEnabled();
            if (closing)
                w.form->close();
            else
                QTest::keyClick(stop, Qt::Key_Escape);
        });
        ticker.start();
        extract->setFocus();
        // The key press starts the run and returns when the run is over, so the timer's work
        // happens inside this call and the checks below see the finished state.
        QTest::keyClick(extract, Qt::Key_E, Qt::ControlModifier);
        ticker.stop();
        QVERIFY(ticksDuringRun >= 20);
        QVERIFY(stopOffered);
        QVERIFY(w.desktop.notices.isEmpty());
        QVERIFY2(w.desktop.errors.isEmpty(), qPrintable(w.desktop.errors.join('\n')));
        QVERIFY(!w.form->state().runInProgress);
        // A closed window has nothing more to show, so the checks on the restored tab are left to
        // the Esc row. No notice or error may have come up in either case.
        if (closing) {
            QVERIFY(!w.form->isVisible());
            return;
        }
        QVERIFY(stop->isHidden());
        QVERIFY(extract->isEnabled());
        // The found label must not take a count from the part that was read before the stop.
        QCOMPARE(w.text("Label4"), found);
        QCOMPARE(w.text("Label6"), QString("Total Number of emails Extracted = 0"));
        QCOMPARE(gridColumn(w), opened);
        QVERIFY(w.desktop.notices.isEmpty());
        QVERIFY2(w.desktop.errors.isEmpty(), qPrintable(w.desktop.errors.join('\n')));
        QVERIFY(!w.form->state().runInProgress);
    }

    // Tab leaves every pane and the grid without typing into them.
    void tabLeavesEveryPane() {
        WindowFixture w;
        TForm1& form = w.start();
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        w.find<QCheckBox>("sCheckBox1")->setChecked(true);
        openAndExtract(w, "free@GLIBC_2.2.5 ann@example.com");
        auto* pages = w.find<QTabWidget>("sPageControl1");
        const struct {
            int tab;
            const char* name;
        } panes[] = {{0, "sRichEdit1"}, {0, "AdvStringGrid2"}, {0, "sRichEdit2"},
                     {1, "sListBox1"},  {1, "sRichEdit3"},     {1, "sRichEdit4"}};
        for (const auto& pane : panes) {
            // A control on a hidden page can't take the focus, so its page is shown first.
            pages->setCurrentIndex(pane.tab);
            QWidget* control = w.find(pane.name);
            control->setFocus();
            QTRY_VERIFY2(control->hasFocus(), pane.name);
            QTest::keyClick(control, Qt::Key_Tab);
            QVERIFY2(!control->hasFocus(), pane.name);
            // Shift and Tab go to whichever control now has the focus, and have to lead straight
            // back to the pane. This shows that Tab made one step and didn't skip over it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
            QVERIFY2(control->hasFocus(), pane.name);
        }
        // The pane still has the one filtered address and no tab character, and the count beside
        // it is unchanged.
        QCOMPARE(w.find<QPlainTextEdit>("sRichEdit2")->toPlainText(), QString("free@GLIBC_2.2.5"));
        QCOMPARE(w.text("sLabel3"), QString("invalid emails : 1"));
        QVERIFY(w.find<QPlainTextEdit>("sRichEdit2")->isReadOnly());
    }

    // The filter chosen in the save dialog decides the workbook's format
    // and the suffix of a name typed without one.
    void theChosenWorkbookFilterDecidesTheFormat() {
        WindowFixture w;
        w.start();
        openAndExtract(w, kThreeAtsTwoAddresses);
        const QStringList filters = {"(Excel Files) (*.xls)", "(Excel Workbook) (*.xlsx)"};
        const struct {
            QString chosenFilter;
            QString written;
            QByteArray magic;
        } cases[] = {{"(Excel Workbook) (*.xlsx)", "book.xlsx", "PK\x03\x04"},
                     {"(Excel Files) (*.xls)", "book.XLS", "\xD0\xCF\x11\xE0"}};
        for (const auto& c : cases) {
            const QString typed = w.work.filePath("book");
            // A name typed without a suffix gets the one of the chosen filter. For the .xls filter
            // it takes the spelling of the dialog's default, "XLS", so "book" turns into
            // "book.XLS".
            QCOMPARE(WithChosenSuffix(typed, c.chosenFilter, {"SaveDialog3", filters, "XLS", {}}),
                     w.work.filePath(c.written));
            w.desktop.saveAnswers = {w.work.filePath(c.written)};
            w.click("sButton10");
            QVERIFY2(w.desktop.errors.isEmpty(), qPrintable(w.desktop.errors.join('\n')));
            // The first bytes of the file are compared, as the name alone would not show which
            // format was written. The capital .XLS must still give the older format.
            QVERIFY2(WindowFixture::read(w.work.filePath(c.written)).startsWith(c.magic), qPrintable(c.written));
        }
        // A name typed with a suffix keeps it; a dialog without a default adds none.
        QCOMPARE(WithChosenSuffix("/t/a.xls", "(Excel Workbook) (*.xlsx)", {"x", filters, "XLS", {}}),
                 QString("/t/a.xls"));
        QCOMPARE(WithChosenSuffix("/t/a", "All files (*)", {"x", {"All files (*)"}, {}, {}}), QString("/t/a"));

        // The real dialog returns the name with the chosen filter's suffix.
        QtDesktop desktop;
        // saveFile doesn't return while its dialog is open, so the steps that fill it in are
        // queued beforehand and run inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            dialog->selectNameFilter(filters.last());
            dialog->selectFile(w.work.filePath("typed"));
            // QFileDialog's accept() is protected, while the one in QDialog is public and virtual,
            // so the call through the base class still runs the file dialog's version.
            static_cast<QDialog*>(dialog)->accept();
        });
        const auto chosen = desktop.saveFile(w.form.get(), {"SaveDialog3", filters, "XLS", {}});
        QVERIFY(chosen.has_value());
        QCOMPARE(*chosen, QDir::toNativeSeparators(w.work.filePath("typed.xlsx")));
    }

    // The grid gives up the Tab key so that the focus can move on to the next control. The button
    // tooltips show the keys in the platform's own notation, so the expected text is built the
    // same way.
    void theKeyboardLeavesTheGridAndTheButtonsNameTheirKeys() {
        WindowFixture w;
        w.start();
        QVERIFY(!w.find<QTableView>("AdvStringGrid2")->tabKeyNavigation());
        QCOMPARE(w.find<QWidget>("sButton11")->toolTip(),
                 QKeySequence(Qt::CTRL | Qt::Key_O).toString(QKeySequence::NativeText));
        QCOMPARE(w.find<QWidget>("sButton2")->toolTip(),
                 QKeySequence(Qt::CTRL | Qt::Key_E).toString(QKeySequence::NativeText));
        QVERIFY(w.find<QWidget>("sCheckBox3")->toolTip().contains("PDF"));
    }

    void aDroppedFileOpensLikeTheOpenButtons() {
        WindowFixture w;
        w.start();
        const QString path = w.file("dropped.html", kThreeAtsTwoAddresses);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        auto* tab = &w.form->scanFileTab();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tab, &enter);
        // Qt goes on to a drop only where the entering drag was accepted, so a tab that ignored
        // this event would never see the file.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tab, &drop);
        QCOMPARE(w.text("Label4"), QString("Total Number of emails founded = 3"));
        QCOMPARE(w.text("Label5"), QString("Current File : ") + path);
    }

    // The count follows the pane's text, also when it is set from outside a run. A run then clears
    // the list, and the label has to return to 0.
    void invalidPaneCountsItsLines() {
        WindowFixture w;
        w.start();
        auto* pane = w.find<QPlainTextEdit>("sRichEdit2");
        pane->setPlainText("bad@\nworse@");
        QCOMPARE(w.text("sLabel3"), QString("invalid emails : 2"));
        w.click("sButton2");
        QCOMPARE(w.text("sLabel3"), QString("invalid emails : 0"));
    }

    void aboutLinksOpenTheMakersPages() {
        WindowFixture w;
        w.start();
        w.click("sButton3");
        QTest::mouseClick(w.find("sLabel10"), Qt::LeftButton);
        QCOMPARE(w.desktop.urls, QStringList({"https://www.norvale.example/help_center.htm",
                                              "https://www.norvale.example/quillmark.htm"}));
    }

    // A full stop is added when the last character sorts after "." in ASCII. The closing
    // parenthesis (0x29) and the blank (0x20) come before it (0x2E) and get none; the slash (0x2F)
    // and the letters come after it and do. Empty text has no last character and stays empty.
    void errorBoxTextAddsAFullStopAfterLaterCharacters_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Cannot open file a.txt"
                                << "Cannot open file a.txt.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("quote") << "'abc' is not a valid integer value"
                               << "'abc' is not a valid integer value.";
        QTest::newRow("closing parenthesis sorts before") << "(x)"
                                                          << "(x)";
        QTest::newRow("blank") << "ends with blank "
                               << "ends with blank ";
        QTest::newRow("slash sorts after") << "path/"
                                           << "path/.";
        QTest::newRow("empty") << ""
                               << "";
    }

    void errorBoxTextAddsAFullStopAfterLaterCharacters() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

    // Last: it applies the application's skin, whose style sheet the other
    // tests do without.
    void underTheSkinControlsKeepTheWindowsFont() {
        // The skin goes on the application object, before the window is built, so the controls are
        // created under its style sheet.
        ApplyTopazSkin(*qApp);
        WindowFixture w;
        TForm1& form = w.start();
        form.show();
        const QString family = form.font().family();
        for (const char* name : {"Label4", "Label6", "sLabel3", "sLabel2", "Label1", "sButton9", "Button3"})
            QCOMPARE(QFontInfo(w.find(name)->font()).family(), QFontInfo(form.font()).family());
        // The option boxes read in the size of the labels beside them.
        for (const char* name : {"sCheckBox1", "sCheckBox2", "sCheckBox3", "sCheckBox4"})
            QCOMPARE(QFontInfo(w.find(name)->font()).pixelSize(), QFontInfo(w.find("Label4")->font()).pixelSize());
        // The five radio buttons are bold by design, so they are checked for the family alone and
        // not for an equal font.
        for (int i = 0; i < 5; ++i) {
            auto* item = w.find<QRadioButton>(qPrintable(QString("sRadioGroup1_item%1").arg(i)));
            QVERIFY(item->font().bold());
            QCOMPARE(item->font().family(), family);
        }
    }
};

// The text has three lines, the last without a line end, which is what the line count in sLabel1
// is checked against. The comma after the first address and the line end after the second also
// show where a domain stops.
const QByteArray ScanFileTabTest::kThreeAtsTwoAddresses =
    "Hello first@example.com,\r\nwrite to @ home or second.one@mail.example.org\r\nbye";

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because a class with Q_OBJECT declared in a .cpp file has its generated code compiled in that
// same file.
QTEST_MAIN(ScanFileTabTest)
#include "ScanFileTabTest.moc"
