#include "app/ScanFileTab.h"

#include <limits>
#include <optional>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QUrl>

#include "app/Controls.h"
#include "app/ErrorReporting.h"
#include "app/GridModel.h"
#include "app/PathText.h"
#include "app/ResultGrid.h"
#include "app/SharedState.h"
#include "app/Skin.h"
#include "app/TextPane.h"
#include "engine/LookInsideExtraction.h"
#include "engine/Stream_Analuseur.h"
#include "engine/emails_analyze.h"
#include "export/GridCsv.h"
#include "export/GridHtml.h"
#include "export/StringGrid_to_excel.h"

namespace quillmark::gui {

namespace {

// Any file's bytes are scanned alike, so every open dialog also offers them all.
const QString kAllFiles = QStringLiteral("All files (*)");
const FileDialogOptions kOpenDialog1{"OpenDialog1", {"( CTT  Files ) (*.ctt)", kAllFiles}, "ctt", {}};
const FileDialogOptions kOpenDialog2{"OpenDialog2", {"( Text Files ) (*.txt)", kAllFiles}, "txt", "my_file"};
const FileDialogOptions kOpenDialog3{"OpenDialog3", {"( XML Files ) (*.xml)", kAllFiles}, "xml", {}};
const FileDialogOptions kOpenDialog4{"OpenDialog4", {"( HTML  Files ) (*.html)", "(*.htm)", kAllFiles}, "html", {}};
const FileDialogOptions kSaveDialog1{"SaveDialog1", {"( CSV Files ) (*.csv)"}, "CSV", {}};
const FileDialogOptions kSaveDialog2{"SaveDialog2", {"( HTML Files ) (*.html)"}, "html", {}};
// An .xls sheet holds 65,536 rows, an .xlsx one a million: both are offered.
FileDialogOptions SaveDialog3() {
    return {"SaveDialog3", {"(Excel Files) (*.xls)", "(Excel Workbook) (*.xlsx)"}, "XLS", {}};
}

constexpr int kStartRows = 10;

int paneLineCount(const QPlainTextEdit* pane) {
    return pane->document()->isEmpty() ? 0 : pane->document()->blockCount();
}

}  // namespace

ScanFileTab::ScanFileTab(SharedState& state, Desktop& desktop, QWidget* parent)
    : QWidget(parent), state_(state), desktop_(desktop), pump_(&state.windowClosed) {
    setObjectName(QStringLiteral("sTabSheet1"));
    // The tab widget is styled, so the window's font does not reach its pages by itself.
    setFont(RockwellFont(13));
    setAcceptDrops(true);
    buildControls();

    connect(sButton1, &QPushButton::clicked, this, Reporting(desktop_, this, &ScanFileTab::sButton1Click));
    connect(sButton11, &QPushButton::clicked, this, Reporting(desktop_, this, &ScanFileTab::sButton11Click));
    connect(sButton12, &QPushButton::clicked, this, Reporting(desktop_, this, &ScanFileTab::sButton12Click));
    connect(sButton13, &QPushButton::clicked, this, Reporting(desktop_, this, &ScanFileTab::sButton13Click));
    connect(sButton2, &QPushButton::clicked, this, Reporting(desktop_, this, &ScanFileTab::sButton2Click));
    connect(sButton8, &QPushButton::clicked, this, Reporting(desktop_, this, &ScanFileTab::sButton8Click));
    connect(sButton9, &QPushButton::clicked, this, Reporting(desktop_, this, &ScanFileTab::sButton9Click));
    connect(sButton10, &QPushButton::clicked, this, Reporting(desktop_, this, &ScanFileTab::sButton10Click));
    connect(sRichEdit1, &TextPane::contentChanged, this, Reporting(desktop_, this, &ScanFileTab::sRichEdit1Change));
    connect(sRichEdit2, &QPlainTextEdit::textChanged, this, Reporting(desktop_, this, &ScanFileTab::sRichEdit2Change));
    connect(sCheckBox1, &QCheckBox::toggled, this, Reporting(desktop_, this, &ScanFileTab::sCheckBox1Click));
    connect(sCheckBox3, &QCheckBox::toggled, this, Reporting(desktop_, this, &ScanFileTab::sCheckBox3Click));
    connect(sButtonStop, &QPushButton::clicked, this, &ScanFileTab::stopClick);
    state_.sourceAboutToChange = [this] {
        sRichEdit1->detach();
        sourceIsOpenedFile_ = false;
    };
    grid_->borrowFrom(state_.ResultStream);
    state_.resultAboutToChange = [this] { grid_->copyBorrowedTexts(); };
    // The captions are fixed texts, so shortcuts stand in for mnemonics.
    AddShortcut(
        this, QKeySequence(Qt::CTRL | Qt::Key_O), [this] { sButton11->click(); }, sButton11);
    AddShortcut(
        this, QKeySequence(Qt::CTRL | Qt::Key_E), [this] { sButton2->click(); }, sButton2);
    AddShortcut(
        this, QKeySequence(Qt::Key_Escape),
        [this] {
            if (sButtonStop->isVisible()) sButtonStop->click();
        },
        sButtonStop);
}

ScanFileTab::~ScanFileTab() {
    state_.sourceAboutToChange = nullptr;
    state_.resultAboutToChange = nullptr;
}

void ScanFileTab::buildControls() {
    sButton1 = MakeButton(this, "sButton1", "Open (.ctt) File", 8, 8, 129, 25);
    sButton11 = MakeButton(this, "sButton11", "Open (.txt) File", 144, 8, 129, 25);
    sButton12 = MakeButton(this, "sButton12", "Open (.XML) File", 280, 8, 145, 25);
    sButton13 = MakeButton(this, "sButton13", "Open (.html) File", 432, 8, 145, 25);
    sButton2 = MakeButton(this, "sButton2", "Extract Emails", 712, 6, 233, 25);
    for (QPushButton* button : {sButton1, sButton11, sButton12, sButton13, sButton2}) button->setFont(RockwellFont(16));
    sButton9 = MakeButton(this, "sButton9", "Save to (HTML) File", 612, 37, 140, 25);
    sButton10 = MakeButton(this, "sButton10", "Save to Excel (xls) File", 766, 37, 140, 25);
    sButton8 = MakeButton(this, "sButton8", "Save to (CSV) File", 917, 37, 140, 25);
    for (QPushButton* button : {sButton9, sButton10, sButton8}) button->setEnabled(false);
    sButtonStop = MakeButton(this, "sButtonStop", "Stop", 951, 6, 97, 25);
    sButtonStop->setFont(RockwellFont(16));
    sButtonStop->hide();

    sLabel1 = MakeLabel(this, "sLabel1", "******************", 8, 39, 126, 16);
    Label4 = MakeLabel(this, "Label4", "Total Number of emails founded = ", 8, 56, 198, 16);
    Label5 = MakeLabel(this, "Label5", "Current File : *********", 8, 76, 141, 16);
    Label6 = MakeLabel(this, "Label6", "Total Number of emails Extracted = 0", 600, 72, 214, 16);
    sLabel3 = MakeLabel(this, "sLabel3", "invalid emails :", 603, 453, 85, 16);
    // Room for the count after the caption, short of the check box beside it.
    sLabel3->resize(240, 16);
    // Captions grow with their numbers and names.
    for (QLabel* label : {sLabel1, Label4, Label5, Label6}) label->setMinimumWidth(label->width());
    Label5->resize(585, 16);
    sLabel1->resize(300, 16);
    Label4->resize(300, 16);
    Label6->resize(480, 16);

    sRichEdit1 = new TextPane(this);
    sRichEdit1->setObjectName(QStringLiteral("sRichEdit1"));
    sRichEdit1->setFont(RockwellFont(16));
    Place(sRichEdit1, 8, 96, 585, 457);

    grid_ = new GridModel(1, kStartRows, this);
    grid_->setCell(0, 0, "Email");
    AdvStringGrid2 = new ResultGrid(grid_, this);
    // Tab moves on to the next control, not through a million cells.
    AdvStringGrid2->setTabKeyNavigation(false);
    AdvStringGrid2->setObjectName(QStringLiteral("AdvStringGrid2"));
    Place(AdvStringGrid2, 600, 96, 489, 353);
    AdvStringGrid2->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QStringLiteral("Copy"), AdvStringGrid2);
    copy->setObjectName(QStringLiteral("GridCopy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &ScanFileTab::copySelectedCells);
    auto* copyAll = new QAction(QStringLiteral("Copy All Addresses"), AdvStringGrid2);
    copyAll->setObjectName(QStringLiteral("GridCopyAll"));
    connect(copyAll, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(ToText(grid_->addressLines())); });
    AdvStringGrid2->addActions({copy, copyAll});

    sRichEdit2 = new QPlainTextEdit(this);
    sRichEdit2->setObjectName(QStringLiteral("sRichEdit2"));
    sRichEdit2->setFont(RockwellFont(13));
    // A list to read and copy; Tab moves on instead of typing into it.
    sRichEdit2->setReadOnly(true);
    sRichEdit2->setTabChangesFocus(true);
    Place(sRichEdit2, 600, 470, 489, 83);

    sCheckBox1 = MakePlausibleOnlyBox(this, "sCheckBox1", 850, 451, 239, 18);
    sCheckBox3 = MakeLookInsideBox(this, "sCheckBox3", 320, 44, 250, 18);

    sGauge1 = MakeGauge(this, "sGauge1");
    // A larger window gives its room to the file's pane (taller) and the grid (both ways).
    Anchor(sRichEdit1, kAnchorLeft | kAnchorTop | kAnchorBottom);
    Anchor(AdvStringGrid2, kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom);
    Anchor(sRichEdit2, kAnchorLeft | kAnchorRight | kAnchorBottom);
    Anchor(sLabel3, kAnchorLeft | kAnchorBottom);
    Anchor(sCheckBox1, kAnchorRight | kAnchorBottom);
    // A narrower window takes its width from the file's pane; the column right of it moves along.
    GiveWayWhenNarrow(sRichEdit1, Narrowing::Shrinks);
    GiveWayWhenNarrow(Label5, Narrowing::Shrinks);
    for (QWidget* control : std::initializer_list<QWidget*>{AdvStringGrid2, sRichEdit2, sLabel3, sCheckBox1, Label6,
                                                            sButton2, sButtonStop, sButton9, sButton10, sButton8})
        GiveWayWhenNarrow(control, Narrowing::MovesLeft);
    // The look-inside box keeps between the labels and the save buttons.
    GiveWayWhenNarrow(sCheckBox3, Narrowing::MovesLeftHalf);
    GiveWayWhenNarrow(sLabel1, Narrowing::ShrinksHalf);
    GiveWayWhenNarrow(Label4, Narrowing::ShrinksHalf);
    FitButtonCaptions(this);
    FollowLayoutInTabOrder(this);
}

void ScanFileTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FollowAnchors(this);
    DockGauge(sGauge1);
}

bool ScanFileTab::refusedWhileBusy() { return RefusedWhileBusy(state_.runInProgress, desktop_, window()); }

QList<QObject*> ScanFileTab::commandsThatConflictWithARun() const {
    return {sButton1, sButton11, sButton12, sButton13, sButton2, sButton8, sButton9, sButton10};
}

QWidget* ScanFileTab::focusDuringRun() const { return sButtonStop->isVisible() ? sButtonStop : nullptr; }

void ScanFileTab::sButton1Click() { openThrough(kOpenDialog1); }
void ScanFileTab::sButton11Click() { openThrough(kOpenDialog2); }
void ScanFileTab::sButton12Click() { openThrough(kOpenDialog3); }
void ScanFileTab::sButton13Click() { openThrough(kOpenDialog4); }

void ScanFileTab::openThrough(const FileDialogOptions& dialog) {
    if (refusedWhileBusy()) return;
    FileDialogOptions fromLastFolder = dialog;
    if (!openedFile_.empty()) fromLastFolder.startFolder = QFileInfo(ToText(openedFile_)).absolutePath();
    const auto chosen = desktop_.openFile(window(), fromLastFolder);
    if (!chosen) return;
    openFile(*chosen);
}

void ScanFileTab::openFile(const QString& fileName) {
    if (refusedWhileBusy()) return;
    RunScope busy(state_);
    sGauge1->setValue(0);

    // A file that can't be read leaves the tab showing the one before.
    quillmark::MemoryStream loaded;
    const auto keepEventsFlowing = [this] { pump_.pump(); };
    // A large file takes seconds to load: the gauge follows it.
    const qint64 expected = QFileInfo(fileName).size();
    loaded.loadFromFile(ToFileName(fileName), [&] {
        if (expected > 0) sGauge1->setValue(static_cast<int>(std::min<qint64>(100, 100 * loaded.size() / expected)));
        pump_.pump();
    });
    pump_.pumpNow();
    // The pane may show the stream in place: it lets go before the stream changes.
    sRichEdit1->clear();
    SourceForWriting(state_).swap(loaded);
    state_.SourceStream.setPosition(0);
    // The pane shows the source's bytes where they are: one copy of a file in memory.
    sRichEdit1->showStream(state_.SourceStream, static_cast<std::size_t>(state_.SourceStream.size()),
                           keepEventsFlowing);
    pump_.pumpNow();
    ShowFileName(Label5, QStringLiteral("Current File : "), fileName);
    pump_.pumpNow();

    openedFile_ = ToFileName(fileName);
    sourceIsOpenedFile_ = true;
    showOpened(quillmark::CountOccurrences(state_.SourceStream, "@"));
    // The gauge shows a run's progress; loading is not one.
    sGauge1->setValue(0);
}

void ScanFileTab::showOpened(std::int32_t ats) {
    openedAts_ = ats;
    showFound(static_cast<std::uint64_t>(ats));
    resetGrid(ats);
    sRichEdit2->clear();
    Label6->setText(QStringLiteral("Total Number of emails Extracted = 0"));
}

void ScanFileTab::showFound(std::uint64_t ats) {
    Label4->setText(QStringLiteral("Total Number of emails founded = ") + QString::number(ats));
}

void ScanFileTab::resetGrid(int ats) {
    grid_->setRowCount(ats + 1);
    grid_->clearCells();
    grid_->setCell(0, 0, "Email");
}

void ScanFileTab::sButton2Click() {
    if (refusedWhileBusy()) return;
    const bool lookingInside = sCheckBox3->isChecked() && !openedFile_.empty();
    // Stop is offered while the run lasts, and has the focus if the run takes it from Extract.
    stopRequested_ = false;
    sButtonStop->setVisible(lookingInside);
    const struct HideStop {
        QPushButton* stop;
        ~HideStop() { stop->hide(); }
    } hideStop{sButtonStop};
    RunScope busy(state_);
    sRichEdit2->clear();
    ProgressBarGauge gauge(sGauge1);
    // What the plausibility filter leaves out is listed in the "invalid emails" pane.
    std::optional<quillmark::ListingCheck> listing;
    if (const quillmark::AddressCheck* filter = AddressCheckFor(state_, sCheckBox1->isChecked()))
        listing.emplace(*filter);
    const quillmark::AddressCheck* check = listing ? &*listing : nullptr;
    std::vector<std::string> warnings;
    try {
        if (lookingInside)
            extractLookingInside(gauge, check, warnings);
        else
            extractPlain(gauge, check);
    } catch (const quillmark::LookInsideStopped&) {
        ResultForWriting(state_).clear();
        showOpened(openedAts_);
        sGauge1->setValue(0);
        grid_->notifyCellsChanged();
        return;
    } catch (...) {
        grid_->notifyCellsChanged();
        throw;
    }
    grid_->notifyCellsChanged();
    if (listing) sRichEdit2->setPlainText(QString::fromStdString(listing->leftOut()));
    state_.ExtractedCount = quillmark::SummaryCount(state_.RunSummary);
    for (QPushButton* button : {sButton8, sButton9, sButton10}) button->setEnabled(true);
    Label6->setText(QStringLiteral("Total Number of emails Extracted = ") + QString::number(state_.ExtractedCount - 1));
    // The notice comes over a window that already shows the run's counts.
    ShowLookInsideWarnings(desktop_, window(), warnings);
}

void ScanFileTab::saveThrough(const FileDialogOptions& dialog, const std::function<void(const std::string&)>& save) {
    if (refusedWhileBusy()) return;
    const auto chosen = desktop_.saveFile(window(), dialog);
    if (!chosen) return;
    save(ToFileName(*chosen));
}

void ScanFileTab::sButton8Click() {
    saveThrough(kSaveDialog1, [this](const std::string& name) { quillmark::SaveGridAsCsv(*grid_, name); });
}

void ScanFileTab::sButton9Click() {
    saveThrough(kSaveDialog2, [this](const std::string& name) { quillmark::SaveGridAsHtml(*grid_, name); });
}

void ScanFileTab::sButton10Click() {
    saveThrough(SaveDialog3(), [this](const std::string& name) {
        WindowMinimizer mainWindow(window());
        const std::string notice =
            quillmark::WorkbookSaveNotice(quillmark::SaveGridAsWorkbook(*grid_, name, spreadsheetServer_, mainWindow));
        if (!notice.empty()) desktop_.showNotice(window(), ErrorBoxText(QString::fromStdString(notice)), {});
    });
}

void ScanFileTab::sRichEdit1Change() {
    sLabel1->setText(QStringLiteral("Number of Lines in this file = ") + QString::number(sRichEdit1->lineCount()));
}

void ScanFileTab::sRichEdit2Change() {
    sLabel3->setText(QStringLiteral("invalid emails : ") + QString::number(paneLineCount(sRichEdit2)));
}

void ScanFileTab::copySelectedCells() {
    std::vector<std::pair<int, int>> cells;
    for (const QModelIndex& index : AdvStringGrid2->selectionModel()->selectedIndexes())
        cells.emplace_back(index.column(), index.row());
    QGuiApplication::clipboard()->setText(ToText(grid_->cellLines(std::move(cells))));
}

void ScanFileTab::extractPlain(quillmark::Gauge& gauge, const quillmark::AddressCheck* check) {
    const auto keepEventsFlowing = [this] { pump_.pump(); };
    // The tab scans the file it names, even after the folder tab loaded
    // another into the shared source.
    quillmark::MemoryStream ownCopy;
    quillmark::MemoryStream* source = &SourceForReading(state_, keepEventsFlowing);
    if (!sourceIsOpenedFile_ && !openedFile_.empty()) {
        ownCopy.loadFromFile(openedFile_, keepEventsFlowing);
        source = &ownCopy;
    }
    // Every run over an opened file leaves the grid as opening it and
    // running once would; before any open, the start grid stays.
    if (!openedFile_.empty()) {
        // Opening counted the shared source, which nothing has written since (or it
        // would be reloaded into ownCopy): only a copy loaded here is counted.
        const std::int32_t count = source == &ownCopy ? quillmark::CountOccurrences(*source, "@") : openedAts_;
        showFound(count);
        resetGrid(count);
    }
    // Cleared once the grid no longer refers to it: the last run's texts need no copy.
    ResultForWriting(state_).clear();
    state_.RunSummary = quillmark::ExtractToGrid(*source, state_.ResultStream, *grid_, 1, gauge, pump_, check);
}

void ScanFileTab::extractLookingInside(quillmark::Gauge& gauge, const quillmark::AddressCheck* check,
                                       std::vector<std::string>& warnings) {
    // Decoded files may hold more addresses than "@" bytes: the grid takes
    // as many rows as come, and is cut to them after.
    resetGrid(std::numeric_limits<int>::max() / 2 - 1);
    ResultForWriting(state_).clear();
    const quillmark::FileExtraction run =
        quillmark::LookInsideAndExtract(openedFile_, state_.ResultStream, grid_, 1, gauge, pump_, check, warnings,
                                        state_.lookInsideLimits, &stopRequested_);
    state_.RunSummary = run.summary;
    grid_->setRowCount(static_cast<int>(quillmark::SummaryCount(state_.RunSummary)));
    // The count is of the "@" bytes this run scanned, as the folder tab counts them.
    showFound(run.ats);
}

void ScanFileTab::stopClick() { stopRequested_ = true; }

void ScanFileTab::sCheckBox1Click() { RememberOption(state_, kPlausibleOnlyFile, sCheckBox1->isChecked()); }

void ScanFileTab::sCheckBox3Click() { RememberOption(state_, kLookInsideFile, sCheckBox3->isChecked()); }

void ScanFileTab::restoreOptions(const std::map<std::string, std::string>& preferences) {
    ShowRememberedOption(sCheckBox1, preferences, kPlausibleOnlyFile);
    ShowRememberedOption(sCheckBox3, preferences, kLookInsideFile);
}

void ScanFileTab::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedPath(event->mimeData()).isEmpty()) AcceptAsCopy(event);
}

void ScanFileTab::dropEvent(QDropEvent* event) {
    const QString fileName = DroppedPath(event->mimeData());
    if (!AcceptAsCopy(event)) return;
    if (const QString folder = DroppedFolder(event->mimeData()); !folder.isEmpty()) {
        emit folderDropped(folder);
        return;
    }
    RunReportingErrors(desktop_, window(), [&] { openFile(fileName); });
}

}  // namespace quillmark::gui
