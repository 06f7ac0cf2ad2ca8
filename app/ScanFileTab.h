#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/Desktop.h"
#include "app/RunFeedback.h"
#include "engine/scan/AddressCheck.h"
#include "export/SpreadsheetServer.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace quillmark::gui {

class GridModel;
class TextPane;
struct SharedState;

// The "Scan one File" tab: open a file, count its "@" bytes, extract its
// addresses into the grid, save the grid.
class ScanFileTab final : public QWidget {
    Q_OBJECT
public:
    ScanFileTab(SharedState& state, Desktop& desktop, QWidget* parent = nullptr);
    ~ScanFileTab() override;

    GridModel& grid() { return *grid_; }

    void sButton1Click();
    void sButton11Click();
    void sButton12Click();
    void sButton13Click();
    void sButton2Click();
    void sButton8Click();
    void sButton9Click();
    void sButton10Click();
    void sRichEdit1Change();
    void sRichEdit2Change();
    void sCheckBox1Click();
    void sCheckBox3Click();
    // Stop during a look-inside run: the decoder is ended and the tab shows
    // the opened file as before the run.
    void stopClick();

signals:
    // A folder was dropped here: it belongs to the folder tab.
    void folderDropped(const QString& folder);

public:
    // Shows the options remembered from the last session.
    void restoreOptions(const std::map<std::string, std::string>& preferences);
    // The commands that would change what a run reads: greyed out during one.
    QList<QObject*> commandsThatConflictWithARun() const;
    // Where the focus goes while a run greys out the command that had it:
    // Stop, when the run shows it.
    QWidget* focusDuringRun() const;

    // Opens a file as the open buttons do, without a dialog.
    void openFile(const QString& fileName);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    // "Extract Emails" over the bytes of the file this tab shows.
    void extractPlain(quillmark::Gauge& gauge, const quillmark::AddressCheck* check);
    // "Extract Emails" over what the opened file holds, looked inside;
    // `warnings` gets what could not be read.
    void extractLookingInside(quillmark::Gauge& gauge, const quillmark::AddressCheck* check,
                              std::vector<std::string>& warnings);
    // The grid as opening a file with `ats` "@" bytes leaves it: a heading and empty rows.
    void resetGrid(int ats);
    // "Total Number of emails founded": the "@" bytes the last open or run scanned.
    void showFound(std::uint64_t ats);
    // The grid's selected cells to the clipboard, one a line.
    void copySelectedCells();
    void openThrough(const FileDialogOptions& dialog);
    void saveThrough(const FileDialogOptions& dialog, const std::function<void(const std::string&)>& save);
    bool refusedWhileBusy();
    // The tab as an open of the current file leaves it: grid, counts, no invalid list.
    void showOpened(std::int32_t ats);

    SharedState& state_;
    Desktop& desktop_;
    GridModel* grid_ = nullptr;
    EventPump pump_;  // ends a run when the window closes
    quillmark::SpreadsheetServer spreadsheetServer_;

    QCheckBox* sCheckBox1 = nullptr;
    QCheckBox* sCheckBox3 = nullptr;
    std::string openedFile_;  // the file the pane shows, looked inside when asked
    // SourceStream still holds openedFile_: no other command loaded it since.
    bool sourceIsOpenedFile_ = false;
    std::int32_t openedAts_ = 0;  // the "@" bytes of openedFile_
    bool stopRequested_ = false;  // by Stop, read by the look-inside run's pump
    QPushButton* sButton1 = nullptr;
    QPushButton* sButton11 = nullptr;
    QPushButton* sButton12 = nullptr;
    QPushButton* sButton13 = nullptr;
    QPushButton* sButton2 = nullptr;
    QPushButton* sButton9 = nullptr;
    QPushButton* sButton10 = nullptr;
    QPushButton* sButton8 = nullptr;
    QPushButton* sButtonStop = nullptr;  // shown while a look-inside run lasts
    QLabel* sLabel1 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* sLabel3 = nullptr;
    TextPane* sRichEdit1 = nullptr;
    QPlainTextEdit* sRichEdit2 = nullptr;
    QTableView* AdvStringGrid2 = nullptr;
    QProgressBar* sGauge1 = nullptr;
};

}  // namespace quillmark::gui
