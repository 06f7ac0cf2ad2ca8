#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/SharedState.h"

class QTabWidget;

namespace quillmark::gui {

class AboutTab;
class Desktop;
class FolderTab;
class ScanFileTab;

// The main window: builds the three tabs, owns the shared state, and runs the
// start-up steps. Each tab owns its own work.
class TForm1 final : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(Desktop& desktop, QWidget* parent = nullptr);
    ~TForm1() override;

    SharedState& state() { return state_; }
    ScanFileTab& scanFileTab() { return *sTabSheet1; }
    FolderTab& folderTab() { return *sTabSheet2; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void FormCreate();
    // Keeps the window, with a frame of `frameMargins`, on the available screen.
    void fitToScreen(const QSize& frameMargins);
    // Greys out, for a run's life, the commands that would change what it
    // reads, and gives back those it greyed out once it ends.
    void greyOutDuringRun(bool running);
    QList<QObject*> greyedOut_;
    QPointer<QWidget> focusedBeforeRun_;  // a greyed-out command that had the focus

    Desktop& desktop_;
    // Sizes the window so that the form's size is its outer size, once the
    // frame a window manager adds is known.
    void fitWithFrame();
    bool shown_ = false;
    bool fittedWithFrame_ = false;
    QSize fittedMargins_{-1, -1};
    SharedState state_;
    QTabWidget* sPageControl1 = nullptr;
    ScanFileTab* sTabSheet1 = nullptr;
    FolderTab* sTabSheet2 = nullptr;
    AboutTab* sTabSheet3 = nullptr;
};

}  // namespace quillmark::gui
