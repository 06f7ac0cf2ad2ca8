#include "app/Unit1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/AboutTab.h"
#include "app/Controls.h"
#include "app/ErrorReporting.h"
#include "app/FolderTab.h"
#include "app/PathText.h"
#include "app/ScanFileTab.h"
#include "app/Skin.h"
#include "engine/Version.h"
#include "engine/settings/LastFolder.h"

// The window's place on the form, frame included.
static constexpr QSize kOuterSize(1118, 660);

// The window's resources live in a static library: load them by name.
static void loadWindowResources() { Q_INIT_RESOURCE(quillmark); }

namespace quillmark::gui {

TForm1::TForm1(Desktop& desktop, QWidget* parent) : QWidget(parent), desktop_(desktop) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quillmark   (Version ") + QString::fromLatin1(quillmark::kVersionNumber) + u')');
    setFont(RockwellFont(13));
    resize(kOuterSize);
    fitToScreen(QSize());
    loadWindowResources();
    setWindowIcon(QIcon(QStringLiteral(":/quillmark.png")));

    sPageControl1 = new QTabWidget(this);
    sPageControl1->setObjectName(QStringLiteral("sPageControl1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sPageControl1);
    sTabSheet1 = new ScanFileTab(state_, desktop_);
    sTabSheet2 = new FolderTab(state_, desktop_);
    sTabSheet3 = new AboutTab(desktop_);
    sPageControl1->addTab(sTabSheet1, QStringLiteral("  Scan one File  "));
    sPageControl1->addTab(sTabSheet2, QStringLiteral("  Scan Folder  "));
    sPageControl1->addTab(sTabSheet3, QStringLiteral("  About  "));
    sPageControl1->setCurrentIndex(0);
    state_.runChanged = [this](bool running) { greyOutDuringRun(running); };
    connect(sTabSheet2, &FolderTab::fileDropped, this, [this](const QString& fileName) {
        sPageControl1->setCurrentWidget(sTabSheet1);
        RunReportingErrors(desktop_, this, [&] { sTabSheet1->openFile(fileName); });
    });
    connect(sTabSheet1, &ScanFileTab::folderDropped, this, [this](const QString& folder) {
        sPageControl1->setCurrentWidget(sTabSheet2);
        RunReportingErrors(desktop_, this, [&] { sTabSheet2->chooseFolder(folder); });
    });

    FormCreate();
}

// The tabs hook into the shared state, so they go before it does.
TForm1::~TForm1() {
    state_.runChanged = nullptr;
    delete sPageControl1;
}

void TForm1::greyOutDuringRun(bool running) {
    if (running) {
        greyedOut_.clear();
        focusedBeforeRun_.clear();
        QWidget* focused = QApplication::focusWidget();
        for (const QList<QObject*>& commands :
             {sTabSheet1->commandsThatConflictWithARun(), sTabSheet2->commandsThatConflictWithARun()}) {
            for (QObject* command : commands) {
                const bool enabled = command->property("enabled").toBool();
                if (!enabled) continue;
                // Greyed out, the focused command would pass the focus on,
                // and a list that takes it selects its first row, which
                // reads as a click the run refuses: it goes to Stop instead,
                // or nowhere on a tab without one.
                if (command == focused) {
                    focusedBeforeRun_ = focused;
                    QWidget* stop =
                        sTabSheet2->isAncestorOf(focused) ? sTabSheet2->focusDuringRun() : sTabSheet1->focusDuringRun();
                    if (stop != nullptr)
                        stop->setFocus();
                    else
                        focused->clearFocus();
                }
                command->setProperty("enabled", false);
                greyedOut_.push_back(command);
            }
        }
        return;
    }
    for (QObject* command : greyedOut_) command->setProperty("enabled", true);
    greyedOut_.clear();
    if (focusedBeforeRun_ != nullptr) focusedBeforeRun_->setFocus();
    focusedBeforeRun_.clear();
}

void TForm1::fitToScreen(const QSize& frameMargins) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // A smaller or scaled screen gets a window that fits, frame included, so
    // no control is off-screen.
    const QRect available = screen->availableGeometry();
    resize(size().boundedTo(available.size() - frameMargins));
    move(available.center() - QRect(QPoint(), size() + frameMargins).center());
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    shown_ = true;
    fitWithFrame();
}

void TForm1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // An X11 window manager frames the window after it is shown, and moves it as it does.
    if (shown_ && !fittedWithFrame_) fitWithFrame();
}

void TForm1::fitWithFrame() {
    // The form's 1118 x 660 is its outer size, frame included.
    const QSize frameMargins = frameGeometry().size() - geometry().size();
    if (frameMargins == fittedMargins_) return;
    fittedMargins_ = frameMargins;
    if (!frameMargins.isNull()) fittedWithFrame_ = true;
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    setMinimumSize(0, 0);
    resize(kOuterSize - frameMargins);
    fitToScreen(frameMargins);
    // Smaller, controls would be cut off. The form's frame and tabs take
    // 24 x 69 of its 1118 x 660; the rest is a page.
    // On a screen smaller still, the window keeps to the screen.
    setMinimumSize((QSize(kSmallestPageWidth + 24, kSmallestPageHeight + 69) - frameMargins).boundedTo(size()));
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A run in progress stops at its next pump instead of scanning on unseen.
    state_.windowClosed = true;
    state_.StopRequested = true;
    QWidget::closeEvent(event);
}

void TForm1::FormCreate() {
    state_.FolderPath = quillmark::WithTrailingSeparator(ToFileName(QCoreApplication::applicationDirPath()));
    state_.ProgramFilesPath = quillmark::WithTrailingSeparator(quillmark::ReadProgramFilesDir());
    // Without a configuration folder nothing is remembered.
    if (!state_.ProgramFilesPath.empty()) {
        state_.LastDirFileName = quillmark::LastDirFileNameFor(state_.ProgramFilesPath);
        state_.PreferencesFileName = quillmark::PreferencesFileNameFor(state_.ProgramFilesPath);
    }
    state_.ExtractedTotal = 1;
    state_.FileIndex = 0;
    state_.StopRequested = false;
    state_.FoundTotal = 0;
    state_.FileMask = "*.*";
    sTabSheet2->clearPreview();
    RunReportingErrors(desktop_, this, [this] {
        if (const auto remembered = quillmark::ReadRememberedFolder(state_.LastDirFileName)) {
            state_.FolderPath = *remembered;
            sTabSheet2->showRememberedFolder(ToText(state_.FolderPath));
        }
    });
    RunReportingErrors(desktop_, this, [this] {
        if (state_.PreferencesFileName.empty()) return;
        const auto preferences = quillmark::ReadPreferences(state_.PreferencesFileName);
        sTabSheet1->restoreOptions(preferences);
        sTabSheet2->restoreOptions(preferences);
        state_.lookInsideLimits = LookInsideLimitsFrom(preferences);
    });
}

}  // namespace quillmark::gui
