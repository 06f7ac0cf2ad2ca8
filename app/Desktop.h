#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace quillmark::gui {

// What a file dialog shows: filters in Qt's "Text (*.ext)" form, the suffix
// added to a typed name without one while the first filter is chosen (another
// filter adds its own), a proposed file name, and the folder it starts in
// (empty: the dialog's own choice).
struct FileDialogOptions {
    QString objectName;
    QStringList filters;
    QString defaultSuffix;
    QString proposedName;
    QString startFolder = {};
};

// `name` as a save dialog returns it: with the suffix of the chosen filter
// when it was typed without one.
QString WithChosenSuffix(const QString& name, const QString& chosenFilter, const FileDialogOptions& options);

// Everything the window asks of the desktop: dialogs, message boxes, the beep
// and the browser. Tests replace it to answer without a person.
class Desktop {
public:
    virtual ~Desktop() = default;
    // The chosen file's full name, or nothing when the user cancelled.
    virtual std::optional<QString> openFile(QWidget* parent, const FileDialogOptions& options) = 0;
    virtual std::optional<QString> saveFile(QWidget* parent, const FileDialogOptions& options) = 0;
    // The chosen folder (no trailing separator but for a root), or nothing on cancel.
    virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& startFolder) = 0;
    // An error box with the application's title.
    virtual void showError(QWidget* parent, const QString& message) = 0;
    // An information box with the application's title; `details`, when not
    // empty, is shown on request below it, however long.
    virtual void showNotice(QWidget* parent, const QString& message, const QString& details) = 0;
    virtual void beep() = 0;
    virtual void openUrl(const QString& url) = 0;
};

// The real desktop: Qt's dialogs and message boxes.
class QtDesktop final : public Desktop {
public:
    std::optional<QString> openFile(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<QString> saveFile(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<QString> chooseFolder(QWidget* parent, const QString& startFolder) override;
    void showError(QWidget* parent, const QString& message) override;
    void showNotice(QWidget* parent, const QString& message, const QString& details) override;
    void beep() override;
    void openUrl(const QString& url) override;
};

}  // namespace quillmark::gui
