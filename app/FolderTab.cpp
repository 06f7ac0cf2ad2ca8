#include "app/FolderTab.h"

#include <exception>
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
            if (state_.runInProgress && sButton6->text() == kStop) sButton6->click();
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
    Place(sRichEdit3, 8, 360, 705, 193);
    sRichEdit4 = new TextPane(this);
    sRichEdit4->setObjectName(QStringLiteral("sRichEdit4"));
    Place(sRichEdit4, 720, 152, 369, 401);

    sCheckBox2 = MakePlausibleOnlyBox(this, "sCheckBox2", 720, 8, 250, 20);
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
    RunScope busy(state_);
    state_.FileIndex = 0;
    state_.FoundTotal = 0;
    lookInsideWarnings_.clear();
    ProgressBarGauge gauge(sGauge2);
    while (state_.FileIndex < static_cast<std::uint32_t>(sListBox1->count())) {
        beginPass();
        sRichEdit3->clear();
        if (sCheckBox4->isChecked() && quillmark::IsLoadable(state_.CurrentFileName)) {
            addFound(static_cast<std::uint32_t>(extractEntry(state_.CurrentFileName, gauge, nullptr).ats));
        } else {
            quillmark::LoadIfScannable(SourceForWriting(state_), state_.CurrentFileName, [this] { pump_.pump(); });
            addFound(static_cast<std::uint32_t>(quillmark::CountOccurrences(state_.SourceStream, "@")));
        }
        ++state_.FileIndex;
    }
    desktop_.beep();
    ShowLookInsideWarnings(desktop_, window(), lookInsideWarnings_);
}

void FolderTab::sButton4Click() {
    if (refusedWhileBusy()) return;
    // The pane shows the streams' bytes in place; it lets go before they change.
    sRichEdit4->clear();
    state_.BatchStream.clear();
    if (sButton6->text() == kContinue) sButton6->setText(kStop);
    state_.ExtractedTotal = 1;
    state_.FileIndex = static_cast<std::uint32_t>(quillmark::StrToInt(Edit2->text().toStdString()));
    state_.StopRequested = false;
    state_.FoundTotal = 0;

    const quillmark::AddressCheck* check = AddressCheckFor(state_, sCheckBox2->isChecked());
    lookInsideWarnings_.clear();
    RunScope busy(state_);
    ProgressBarGauge gauge(sGauge2);
    // A run that ends in an error leaves the pane a copy of what it showed.
    const struct KeepShownOnError {
        TextPane* pane;
        ~KeepShownOnError() {
            if (std::uncaught_exceptions() > 0) pane->detach();
        }
    } keepShown{sRichEdit4};
    while (state_.FileIndex < static_cast<std::uint32_t>(sListBox1->count()) && !state_.StopRequested) {
        beginPass();
        sRichEdit4->clear();
        quillmark::FileExtraction scanned;
        try {
            scanned = extractEntry(state_.CurrentFileName, gauge, check, &state_.StopRequested);
        } catch (const quillmark::LookInsideStopped&) {
            // Continue looks inside this file again from its start.
            break;
        }
        addFound(static_cast<std::uint32_t>(scanned.ats));
        state_.RunSummary = scanned.summary;
        sRichEdit4->showStream(state_.ResultStream, static_cast<std::size_t>(state_.ResultStream.size()),
                               [this] { pump_.pump(); });
        state_.BatchStream.appendFrom(state_.ResultStream);
        state_.ExtractedCount = quillmark::SummaryCount(state_.RunSummary);
        state_.ExtractedTotal += state_.ExtractedCount;
        Label1->setText(QStringLiteral("Total Number of emails Extracted = ") +
                        QString::number(state_.ExtractedTotal - 1));
        ++state_.FileIndex;
    }
    sRichEdit4->showStream(state_.BatchStream, static_cast<std::size_t>(state_.BatchStream.size()),
                           [this] { pump_.pump(); });
    state_.BatchStream.setPosition(0);
    desktop_.beep();
    desktop_.beep();
    ShowLookInsideWarnings(desktop_, window(), lookInsideWarnings_);
}

quillmark::FileExtraction FolderTab::extractEntry(const std::string& entry, quillmark::Gauge& gauge,
                                                  const quillmark::AddressCheck* check, const bool* stopRequested) {
    ResultForWriting(state_).clear();
    // A skipped entry, or one scanned without being loaded, leaves the buffer empty.
    SourceForWriting(state_).setSize(0);
    if (!quillmark::IsLoadable(entry))
        return {quillmark::ExtractToStream(state_.SourceStream, state_.ResultStream, 0, gauge, pump_, check), 0};
    if (sCheckBox4->isChecked())
        return quillmark::LookInsideAndExtract(entry, state_.ResultStream, nullptr, 0, gauge, pump_, check,
                                               lookInsideWarnings_, state_.lookInsideLimits, stopRequested);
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
    const bool stopping = sButton6->text() == kStop;
    state_.StopRequested = stopping;
    sButton6->setText(stopping ? kContinue : kStop);
}

void FolderTab::saveBatchAs(const char* fileName) {
    // The file goes where the program runs, as it always has; the window
    // says where that is, and so do its errors.
    const std::string path = ToFileName(QDir::toNativeSeparators(QDir::current().absoluteFilePath(fileName)));
    state_.BatchStream.setPosition(0);
    quillmark::WriteFileSafely(path, state_.BatchStream.view());
    desktop_.showNotice(window(), QStringLiteral("Saved to %1").arg(ToText(path)), {});
}

void FolderTab::Button3Click() { saveBatchAs("Result.txt"); }

void FolderTab::Button4Click() { saveBatchAs("Result.csv"); }

}  // namespace quillmark::gui
