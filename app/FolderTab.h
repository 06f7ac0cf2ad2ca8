#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/RunFeedback.h"
#include "engine/emails_analyze.h"

class QAction;
class QCheckBox;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;

namespace quillmark::gui {

class Desktop;
struct FileDialogOptions;
class TextPane;
struct SharedState;

// The "Scan Folder" tab: choose and remember a folder, list it through a
// mask, count its "@" bytes, and run a stoppable extraction over the list.
class FolderTab final : public QWidget {
    Q_OBJECT
public:
    FolderTab(SharedState& state, Desktop& desktop, QWidget* parent = nullptr);

    // Takes `folder` as Select Folder takes the one chosen: remembers it and lists it.
    void chooseFolder(const QString& folder);
    // The commands that would change what a run reads: greyed out during one.
    QList<QObject*> commandsThatConflictWithARun() const;
    // Where the focus goes while a run greys out the command that had it: Stop.
    QWidget* focusDuringRun() const;

    // Shows the folder restored from the settings file at start-up.
    void showRememberedFolder(const QString& folder);
    void clearPreview();

signals:
    // A file, not a folder, was dropped here: the first tab opens it.
    void fileDropped(const QString& fileName);

public:
    void sButton5Click();
    void Button1Click();
    void sRadioGroup1Click();
    void DeleteSelected1Click();
    void sListBox1Click();
    void Button2Click();
    void sButton4Click();
    void sButton6Click();
    void Button3Click();
    void Button4Click();
    void sCheckBox2Click();
    void sCheckBox4Click();

    // Shows the options remembered from the last session.
    void restoreOptions(const std::map<std::string, std::string>& preferences);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildControls();
    bool refusedWhileBusy();
    void listFolder();
    // The full name of list entry `row`, byte for byte as the folder gave it.
    std::string entryAt(int row) const;
    void selectFromCode(int row);
    // The start of a run's pass over entry FileIndex: events, selection,
    // position label, CurrentFileName.
    void beginPass();
    // Adds a file's "@" count to FoundTotal and shows the total.
    void addFound(std::uint32_t ats);
    // Saves BatchStream as `fileName` in the working folder, or where the
    // user chooses through `elsewhere` when that folder won't take it.
    void saveBatchAs(const char* fileName, const FileDialogOptions& elsewhere);
    // The extraction run from entry FileIndex on, adding to BatchStream and
    // the counts; Stop ends it short of the end, for Continue to take on.
    void extractFromFileIndex();
    // A run Stop ended can no longer be taken on: what it read has changed.
    void forgetStoppedRun();
    // Loads, counts and scans one list entry of a run; a look inside ends
    // with LookInsideStopped when `stopRequested` turns true.
    quillmark::FileExtraction extractEntry(const std::string& entry, quillmark::Gauge& gauge,
                                           const quillmark::AddressCheck* check, bool lookInside,
                                           std::vector<std::string>& lookInsideWarnings,
                                           const bool* stopRequested = nullptr);

    SharedState& state_;
    Desktop& desktop_;
    EventPump pump_;  // ends a run when the window closes
    // The folder chooser's own memory: the working folder at first, then the
    // last folder chosen.
    QString folderDialogDirectory_;
    bool selectingFromCode_ = false;

    QCheckBox* sCheckBox2 = nullptr;
    QCheckBox* sCheckBox4 = nullptr;
    // The options an extraction run started with, which Continue keeps.
    struct ExtractionOptions {
        bool lookInside = false;
        bool plausibleOnly = false;
    } extraction_;
    // True while an extraction run scans: Stop and Continue act on it.
    bool extracting_ = false;
    // An extraction run Stop ended short of the list's end, for Continue to take on.
    bool stoppedRun_ = false;
    QPushButton* sButton5 = nullptr;
    QGroupBox* sRadioGroup1 = nullptr;
    QButtonGroup* maskButtons_ = nullptr;
    QLabel* sLabel2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* sButton4 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* sButton6 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label1 = nullptr;
    QListWidget* sListBox1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* DeleteSelected1 = nullptr;
    TextPane* sRichEdit3 = nullptr;
    TextPane* sRichEdit4 = nullptr;
    QProgressBar* sGauge2 = nullptr;
};

}  // namespace quillmark::gui
