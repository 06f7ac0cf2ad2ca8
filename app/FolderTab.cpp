#include "app/FolderTab.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <array>

#include "app/Controls.h"
#include "app/Desktop.h"
#include "app/ErrorReporting.h"
#include "app/PathText.h"
#include "app/SharedState.h"
#include "app/Skin.h"
#include "app/TextPane.h"
#include "engine/LookInsideExtraction.h"
#include "engine/MappedExtraction.h"
#include "engine/Stream_Analuseur.h"
#include "engine/TextToInt.h"
#include "engine/emails_analyze.h"
#include "engine/io/FolderListing.h"
#include "engine/io/SafeFile.h"
#include "engine/io/StreamError.h"
#include "engine/settings/LastFolder.h"
#include "platform/Paths.h"

namespace quillmark::gui {

namespace {

struct MaskItem {
    const char* shown;
    const char* mask;
};
constexpr std::array<MaskItem, 5> kMasks{
    {{"*.txt", "*.TXT"}, {"*.ctt", "*.ctt"}, {"*.htm", "*.htm"}, {"*.xml", "*.xml"}, {"*.*", "*.*"}}};
constexpr int kStartMask = 4;

// The list item's data role that holds an entry's full name as bytes.
constexpr int kFileNameRole = Qt::UserRole;

const QString kStop = QStringLiteral("Stop");
const QString kContinue = QStringLiteral("Continue");

// Loads `fileName` into `loaded`, to become the source; when the load fails,
// SourceStream is emptied (keeping its memory) before the error goes on, so
// no earlier file's bytes stand in for the one that failed.
void loadForSource(SharedState& state, quillmark::MemoryStream& loaded, const std::string& fileName) {
    try {
        loaded.loadFromFile(fileName);
    } catch (...) {
        SourceForWriting(state).setSize(0);
        throw;
    }
}

// Runs `scan` over list entry `entry`. An entry that can't be read, or is
// gone since the listing, is noted in `unread` and gives nothing, so the run
// goes on past it, as the command line's does.
quillmark::FileExtraction ScanNotingUnread(SharedState& state, const std::string& entry,
                                           std::vector<std::string>& unread,
                                           const std::function<quillmark::FileExtraction()>& scan) {
    const auto unreadBecause = [&](const std::string& reason) {
        // The buffers hold nothing that stands for this file: not what was read
        // before the error, nor the file before it.
        ResultForWriting(state).clear();
        SourceForWriting(state).setSize(0);
        unread.push_back(entry + ": " + reason);
        return quillmark::FileExtraction{quillmark::RunSummaryText(0), 0};
    };
    if (!quillmark::IsLoadable(entry))
        if (const std::string gone = quillmark::GoneReason(entry); !gone.empty()) return unreadBecause(gone);
    try {
        return scan();
    } catch (const quillmark::StreamError& error) {
        return unreadBecause(error.reasonOrMessage());
    }
}

QString filesLabel(std::uint32_t position, int count) {
    return QStringLiteral("Number of Files = (") + QString::number(position) + QStringLiteral(" / ") +
           QString::number(count) + QStringLiteral(" )");
}

}  // namespace

FolderTab::FolderTab(SharedState& state, Desktop& desktop, QWidget* parent)
    : QWidget(parent),
      state_(state),
      desktop_(desktop),
      pump_(&state.windowClosed),
      folderDialogDirectory_(QDir::currentPath()) {
    setObjectName(QStringLiteral("sTabSheet2"));
    // The tab widget is styled, so the window's font does not reach its pages by itself.
    setFont(RockwellFont(13));
    setAcceptDrops(true);
    buildControls();

    connect(sButton5, &QPushButton::clicked, this, Reporting(desktop_, this, &FolderTab::sButton5Click));
    connect(Button1, &QPushButton::clicked, this, Reporting(desktop_, this, &FolderTab::Button1Click));
    connect(maskButtons_, &QButtonGroup::idClicked, this, Reporting(desktop_, this, &FolderTab::sRadioGroup1Click));
    connect(DeleteSelected1, &QAction::triggered, this, Reporting(desktop_, this, &FolderTab::DeleteSelected1Click));
    connect(sListBox1, &QListWidget::currentRowChanged, this, [this] {
        if (!selectingFromCode_) Reporting(desktop_, this, &FolderTab::sListBox1Click)();
    });
    connect(Button2, &QPushButton::clicked, this, Reporting(desktop_, this, &FolderTab::Button2Click));
    connect(sButton4, &QPushButton::clicked, this, Reporting(desktop_, this, &FolderTab::sButton4Click));
    connect(sButton6, &QPushButton::clicked, this, Reporting(desktop_, this, &FolderTab::sButton6Click));
    connect(Button3, &QPushButton::clicked, this, Reporting(desktop_, this, &FolderTab::Button3Click));
    connect(Button4, &QPushButton::clicked, this, Reporting(desktop_, this, &FolderTab::Button4Click));
    connect(sCheckBox2, &QCheckBox::toggled, this, Reporting(desktop_, this, &FolderTab::sCheckBox2Click));
    connect(sCheckBox4, &QCheckBox::toggled, this, Reporting(desktop_, this, &FolderTab::sCheckBox4Click));
    AddShortcut(
        this, QKeySequence(Qt::Key_Escape),
        [this] {
            if (extracting_ && sButton6->text() == kStop) sButton6->click();
        },
        sButton6);
    // Delete removes the selected entry, as the list's menu does.
    DeleteSelected1->setShortcut(QKeySequence::Delete);
    DeleteSelected1->setShortcutContext(Qt::WidgetShortcut);
    sListBox1->addAction(DeleteSelected1);
}

void FolderTab::buildControls() {
    sButton5 = MakeButton(this, "sButton5", "Select Folder", 16, 10, 153, 40);

    sRadioGroup1 = new QGroupBox(this);
    sRadioGroup1->setObjectName(QStringLiteral("sRadioGroup1"));
    sRadioGroup1->setFont(RockwellFont(13, true));
    Place(sRadioGroup1, 176, 1, 425, 48);
    auto* row = new QHBoxLayout(sRadioGroup1);
    maskButtons_ = new QButtonGroup(this);
    for (int i = 0; i < static_cast<int>(kMasks.size()); ++i) {
        auto* item = new QRadioButton(QString::fromUtf8(kMasks[static_cast<std::size_t>(i)].shown), sRadioGroup1);
        item->setObjectName(QStringLiteral("sRadioGroup1_item%1").arg(i));
        // The styled group box passes no font on.
        item->setFont(sRadioGroup1->font());
        maskButtons_->addButton(item, i);
        row->addWidget(item);
    }
    maskButtons_->button(kStartMask)->setChecked(true);

    sLabel2 = MakeLabel(this, "sLabel2", "**************", 16, 58, 98, 16);
    // Room for a folder's name short of the check box beside it; longer names are shortened in the middle.
    sLabel2->resize(420, 16);
    Button1 = MakeButton(this, "Button1", "Load List of Files", 16, 80, 153, 40);
    Button2 = MakeButton(this, "Button2", "Calculate Number of Emails", 312, 80, 209, 40);
    sButton4 = MakeButton(this, "sButton4", "Extract Emails From File", 720, 31, 169, 40);
    Edit2 = new QLineEdit(QStringLiteral("0"), this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setFont(RockwellFont(24));
    Place(Edit2, 896, 33, 89, 35);
    sButton6 = MakeButton(this, "sButton6", "Stop", 989, 31, 97, 40);
    Button3 = MakeButton(this, "Button3", "Save to TextFile (Result.txt)", 720, 80, 169, 40);
    Button4 = MakeButton(this, "Button4", "Save To Excel CSV (Result.csv)", 896, 80, 193, 40);
    Label2 = MakeLabel(this, "Label2", "**************", 16, 125, 290, 16);
    Label3 = MakeLabel(this, "Label3", "**************", 312, 125, 400, 16);
    Label1 = MakeLabel(this, "Label1", "**************", 723, 125, 366, 16);

    sListBox1 = new QListWidget(this);
    sListBox1->setObjectName(QStringLiteral("sListBox1"));
    sListBox1->setFont(SansSerifFont(11));
    sListBox1->setStyleSheet(QStringLiteral("QListWidget { background: white; color: black; }"));
    sListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    sListBox1->setUniformItemSizes(true);
    MarkFocus(sListBox1);
    Place(sListBox1, 8, 152, 705, 201);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    DeleteSelected1 = PopupMenu1->addAction(QStringLiteral("Delete Selected"));
    DeleteSelected1->setObjectName(QStringLiteral("DeleteSelected1"));
    sListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(sListBox1->viewport()->mapToGlobal(at)); });

    sRichEdit3 = new TextPane(this);
    sRichEdit3->setObjectName(QStringLiteral("sRichEdit3"));
    MarkFocus(sRichEdit3);
    Place(sRichEdit3, 8, 360, 705, 193);
    sRichEdit4 = new TextPane(this);
    sRichEdit4->setObjectName(QStringLiteral("sRichEdit4"));
    MarkFocus(sRichEdit4);
    Place(sRichEdit4, 720, 152, 369, 401);

    sCheckBox2 = MakePlausibleOnlyBox(this, "sCheckBox2", 720, 8, 250, 20, LeftOutAddresses::Dropped);
    sCheckBox4 = MakeLookInsideBox(this, "sCheckBox4", 446, 56, 260, 20);

    sGauge2 = MakeGauge(this, "sGauge2");
    // A larger window gives its room to the list (taller) and the result pane (both ways).
    Anchor(sListBox1, kAnchorLeft | kAnchorTop | kAnchorBottom);
    Anchor(sRichEdit3, kAnchorLeft | kAnchorBottom);
    Anchor(sRichEdit4, kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom);
    // A narrower window takes its width from the list and the preview; the column right of them moves along.
    for (QWidget* control : std::initializer_list<QWidget*>{sListBox1, sRichEdit3, Label3})
        GiveWayWhenNarrow(control, Narrowing::Shrinks);
    for (QWidget* control :
         std::initializer_list<QWidget*>{sCheckBox2, sButton4, Edit2, sButton6, Button3, Button4, Label1, sRichEdit4})
        GiveWayWhenNarrow(control, Narrowing::MovesLeft);
    GiveWayWhenNarrow(sLabel2, Narrowing::Shrinks);
    GiveWayWhenNarrow(sCheckBox4, Narrowing::MovesLeft);
    FitButtonCaptions(this);
    FollowLayoutInTabOrder(this);
}

QList<QObject*> FolderTab::commandsThatConflictWithARun() const {
    // Stop stays live; the mask and the option boxes are read when a run or a listing starts.
    return {sButton5, Button1, Button2, sButton4, Button3, Button4, DeleteSelected1};
}

QWidget* FolderTab::focusDuringRun() const { return sButton6; }

void FolderTab::showRememberedFolder(const QString& folder) {
    ShowFileName(sLabel2, QString(), folder);
    // "Select Folder" opens on it, as on the folder chosen last.
    folderDialogDirectory_ = folder;
}

void FolderTab::clearPreview() { sRichEdit3->clear(); }

void FolderTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FollowAnchors(this);
    DockGauge(sGauge2);
}

bool FolderTab::refusedWhileBusy() { return RefusedWhileBusy(state_.runInProgress, desktop_, window()); }

void FolderTab::sButton5Click() {
    if (refusedWhileBusy()) return;
    const auto chosen = desktop_.chooseFolder(window(), folderDialogDirectory_);
    if (!chosen) return;
    chooseFolder(*chosen);
}

void FolderTab::chooseFolder(const QString& folder) {
    if (refusedWhileBusy()) return;
    folderDialogDirectory_ = folder;
    state_.FolderPath = ToFileName(folder) + quillmark::kPathSeparator;
    ShowFileName(sLabel2, QStringLiteral("Folder = "), ToText(state_.FolderPath));
    sRichEdit3->clear();
    sRichEdit3->appendLine(state_.FolderPath);
    // Without a settings location nothing is remembered.
    if (!state_.LastDirFileName.empty()) quillmark::WriteLastDir(state_.LastDirFileName, state_.FolderPath);
    listFolder();
}

void FolderTab::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedPath(event->mimeData()).isEmpty()) AcceptAsCopy(event);
}

void FolderTab::dropEvent(QDropEvent* event) {
    if (!AcceptAsCopy(event)) return;
    const QString folder = DroppedFolder(event->mimeData());
    if (folder.isEmpty()) {
        emit fileDropped(DroppedPath(event->mimeData()));
        return;
    }
    RunReportingErrors(desktop_, window(), [&] { chooseFolder(folder); });
}

void FolderTab::Button1Click() {
    if (refusedWhileBusy()) return;
    if (state_.FolderPath.empty()) return;
    listFolder();
}

void FolderTab::listFolder() {
    forgetStoppedRun();
    sListBox1->clear();
    std::error_code error;
    const std::vector<std::string> entries = quillmark::ListFiles(state_.FolderPath, state_.FileMask, &error);
    // A folder that can't be read says so, rather than showing no files.
    if (error)
        desktop_.showError(window(),
                           ErrorBoxText(QStringLiteral("Cannot read folder %1: %2")
                                            .arg(ToText(state_.FolderPath), QString::fromStdString(error.message()))));
    for (const std::string& entry : entries) {
        // The shown text may not carry every byte of a name; the item keeps them.
        auto* item = new QListWidgetItem(ToText(entry), sListBox1);
        item->setData(kFileNameRole, QByteArray::fromStdString(entry));
    }
    Label2->setText(QStringLiteral("Number of Files = ") + QString::number(sListBox1->count()));
}

std::string FolderTab::entryAt(int row) const {
    return sListBox1->item(row)->data(kFileNameRole).toByteArray().toStdString();
}

void FolderTab::sRadioGroup1Click() {
    const int index = maskButtons_->checkedId();
    if (index < 0) return;
    state_.FileMask = kMasks[static_cast<std::size_t>(index)].mask;
}

void FolderTab::DeleteSelected1Click() {
    if (refusedWhileBusy()) return;
    const int row = sListBox1->currentRow();
    if (row < 0) return;
    // A stopped run goes on with the entry that follows the one it stopped at.
    if (stoppedRun_ && static_cast<std::uint32_t>(row) < state_.FileIndex) --state_.FileIndex;
    selectingFromCode_ = true;
    delete sListBox1->takeItem(row);
    sListBox1->setCurrentRow(-1);
    selectingFromCode_ = false;
}

void FolderTab::sListBox1Click() {
    if (refusedWhileBusy()) return;
    const int row = sListBox1->currentRow();
    if (row < 0) return;
    const std::string entry = entryAt(row);
    sRichEdit3->clear();
    quillmark::MemoryStream loaded;
    if (quillmark::IsRegularFile(entry)) loadForSource(state_, loaded, entry);
    sRichEdit3->setBytes(loaded.view());
    SourceForWriting(state_).swap(loaded);
    Label2->setText(filesLabel(static_cast<std::uint32_t>(row + 1), sListBox1->count()));
    // The count a position study would give, without the position text.
    const std::int32_t ats = quillmark::CountOccurrences(state_.SourceStream, "@");
    Label3->setText(QStringLiteral("Number of Emails in this file = ") + QString::number(ats));
}

void FolderTab::selectFromCode(int row) {
    selectingFromCode_ = true;
    sListBox1->setCurrentRow(row);
    selectingFromCode_ = false;
}

void FolderTab::beginPass() {
    pump_.pump();
    const int index = static_cast<int>(state_.FileIndex);
    selectFromCode(index);
    Label2->setText(filesLabel(state_.FileIndex + 1, sListBox1->count()));
    state_.CurrentFileName = entryAt(index);
}

void FolderTab::addFound(std::uint32_t ats) {
    state_.FoundTotal += ats;
    Label3->setText(QStringLiteral("Total Number of Emails Found = ") + QString::number(state_.FoundTotal));
}

void FolderTab::Button2Click() {
    if (refusedWhileBusy()) return;
    // The count takes FileIndex and FoundTotal from a stopped extraction.
    forgetStoppedRun();
    RunScope busy(state_);
    state_.FileIndex = 0;
    state_.FoundTotal = 0;
    const bool lookInside = sCheckBox4->isChecked();
    RunProblems problems;
    ProgressBarGauge gauge(sGauge2);
    while (state_.FileIndex < static_cast<std::uint32_t>(sListBox1->count())) {
        beginPass();
        sRichEdit3->clear();
        const std::string entry = state_.CurrentFileName;
        const quillmark::FileExtraction counted = ScanNotingUnread(state_, entry, problems.unread, [&] {
            if (lookInside && quillmark::IsLoadable(entry))
                return extractEntry(entry, gauge, nullptr, true, problems.lookInside);
            quillmark::LoadIfScannable(SourceForWriting(state_), entry, [this] { pump_.pump(); });
            return quillmark::FileExtraction{
                {}, static_cast<std::uint64_t>(quillmark::CountOccurrences(state_.SourceStream, "@"))};
        });
        addFound(static_cast<std::uint32_t>(counted.ats));
        ++state_.FileIndex;
    }
    desktop_.beep();
    ShowRunProblems(desktop_, window(), problems);
}

void FolderTab::sButton4Click() {
    if (refusedWhileBusy()) return;
    // The pane shows the batch in place; it lets go before the batch changes.
    sRichEdit4->clear();
    state_.BatchStream.clear();
    forgetStoppedRun();
    state_.ExtractedTotal = 1;
    state_.FileIndex = static_cast<std::uint32_t>(quillmark::StrToInt(Edit2->text().toStdString()));
    state_.FoundTotal = 0;
    extraction_ = {sCheckBox4->isChecked(), sCheckBox2->isChecked()};
    extractFromFileIndex();
}

void FolderTab::extractFromFileIndex() {
    state_.StopRequested = false;
    stoppedRun_ = false;
    const quillmark::AddressCheck* check = AddressCheckFor(state_, extraction_.plausibleOnly);
    RunProblems problems;
    RunScope busy(state_);
    const QScopedValueRollback extracting(extracting_, true);
    // However the run ends, the caption says whether there is a run to continue.
    const struct ShowWhetherStopped {
        FolderTab* tab;
        ~ShowWhetherStopped() { tab->sButton6->setText(tab->stoppedRun_ ? kContinue : kStop); }
    } caption{this};
    ProgressBarGauge gauge(sGauge2);
    const auto keepEventsFlowing = [this] { pump_.pump(); };
    // The pane shows the batch where it is, and more of it after each file.
    sRichEdit4->showStream(state_.BatchStream, static_cast<std::size_t>(state_.BatchStream.size()), keepEventsFlowing);
    const auto count = static_cast<std::uint32_t>(sListBox1->count());
    while (state_.FileIndex < count && !state_.StopRequested) {
        beginPass();
        const std::string entry = state_.CurrentFileName;
        const std::size_t toldBefore = problems.lookInside.size();
        quillmark::FileExtraction scanned;
        try {
            scanned = ScanNotingUnread(state_, entry, problems.unread, [&] {
                return extractEntry(entry, gauge, check, extraction_.lookInside, problems.lookInside,
                                    &state_.StopRequested);
            });
        } catch (const quillmark::LookInsideStopped&) {
            // Continue looks inside this file again from its start, and tells what it finds then.
            problems.lookInside.erase(problems.lookInside.begin() + static_cast<std::ptrdiff_t>(toldBefore),
                                      problems.lookInside.end());
            break;
        }
        addFound(static_cast<std::uint32_t>(scanned.ats));
        state_.RunSummary = scanned.summary;
        state_.BatchStream.appendFrom(state_.ResultStream);
        sRichEdit4->extendStream(static_cast<std::size_t>(state_.BatchStream.size()), keepEventsFlowing);
        state_.ExtractedCount = quillmark::SummaryCount(state_.RunSummary);
        state_.ExtractedTotal += state_.ExtractedCount;
        Label1->setText(QStringLiteral("Total Number of emails Extracted = ") +
                        QString::number(state_.ExtractedTotal - 1));
        ++state_.FileIndex;
    }
    state_.BatchStream.setPosition(0);
    stoppedRun_ = state_.StopRequested && state_.FileIndex < count;
    desktop_.beep();
    desktop_.beep();
    ShowRunProblems(desktop_, window(), problems);
}

void FolderTab::forgetStoppedRun() {
    stoppedRun_ = false;
    sButton6->setText(kStop);
}

quillmark::FileExtraction FolderTab::extractEntry(const std::string& entry, quillmark::Gauge& gauge,
                                                  const quillmark::AddressCheck* check, bool lookInside,
                                                  std::vector<std::string>& lookInsideWarnings,
                                                  const bool* stopRequested) {
    ResultForWriting(state_).clear();
    // A skipped entry, or one scanned without being loaded, leaves the buffer empty.
    SourceForWriting(state_).setSize(0);
    if (!quillmark::IsLoadable(entry))
        return {quillmark::ExtractToStream(state_.SourceStream, state_.ResultStream, 0, gauge, pump_, check), 0};
    if (lookInside)
        return quillmark::LookInsideAndExtract(entry, state_.ResultStream, nullptr, 0, gauge, pump_, check,
                                               lookInsideWarnings, state_.lookInsideLimits, stopRequested);
    if (auto scanned = quillmark::MapAndExtractToStream(entry, state_.ResultStream, 0, gauge, pump_, check)) {
        // Copying a large file in costs more than scanning it; it's loaded if it's ever read.
        state_.deferredSource = entry;
        return *scanned;
    }
    return quillmark::LoadAndExtractToStream(state_.SourceStream, state_.ResultStream, entry, 0, gauge, pump_, check);
}

void FolderTab::sCheckBox2Click() { RememberOption(state_, kPlausibleOnlyFolder, sCheckBox2->isChecked()); }

void FolderTab::sCheckBox4Click() { RememberOption(state_, kLookInsideFolder, sCheckBox4->isChecked()); }

void FolderTab::restoreOptions(const std::map<std::string, std::string>& preferences) {
    ShowRememberedOption(sCheckBox2, preferences, kPlausibleOnlyFolder);
    ShowRememberedOption(sCheckBox4, preferences, kLookInsideFolder);
}

void FolderTab::sButton6Click() {
    if (extracting_) {
        // Stop ends the run after the file in progress (a look inside at
        // once); Continue, pressed before that, takes the stop back.
        state_.StopRequested = sButton6->text() == kStop;
        sButton6->setText(state_.StopRequested ? kContinue : kStop);
        return;
    }
    // Without a run, Stop has nothing to stop.
    if (!stoppedRun_ || refusedWhileBusy()) return;
    extractFromFileIndex();
}

void FolderTab::saveBatchAs(const char* fileName, const FileDialogOptions& elsewhere) {
    // The file goes where the program runs, as it always has; the window
    // says where that is, and so do its errors.
    std::string path = ToFileName(QDir::toNativeSeparators(QDir::current().absoluteFilePath(fileName)));
    FileDialogOptions dialog = elsewhere;
    dialog.proposedName = QDir::home().filePath(QString::fromUtf8(fileName));
    state_.BatchStream.setPosition(0);
    for (;;) {
        try {
            quillmark::WriteFileSafely(path, state_.BatchStream.view());
            break;
        } catch (const quillmark::StreamError& error) {
            // A folder the user can't write, or a name taken by a folder: the file may go elsewhere.
            desktop_.showError(window(), ErrorBoxText(QString::fromLocal8Bit(error.what())));
            const std::optional<QString> chosen = desktop_.saveFile(window(), dialog);
            if (!chosen) return;
            path = ToFileName(*chosen);
        }
    }
    desktop_.showNotice(window(), QStringLiteral("Saved to %1").arg(ToText(path)), {});
}

void FolderTab::Button3Click() {
    saveBatchAs(
        "Result.txt",
        {QStringLiteral("ResultTxtDialog"), {QStringLiteral("( Text Files ) (*.txt)")}, QStringLiteral("txt"), {}});
}

void FolderTab::Button4Click() {
    saveBatchAs(
        "Result.csv",
        {QStringLiteral("ResultCsvDialog"), {QStringLiteral("( CSV Files ) (*.csv)")}, QStringLiteral("csv"), {}});
}

}  // namespace quillmark::gui
