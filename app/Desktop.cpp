/*
 * Carries out the window's requests to the desktop with Qt's dialogs, message boxes and services.
 * Opening and saving share one routine that differs by accept mode, and a save then passes through
 * WithChosenSuffix once the dialog has closed. Paths come back with native separators, and a
 * cancelled dialog gives nullopt. The dialogs and boxes are modal, so a caller waits in them while
 * Qt goes on delivering events.
 */
#include "app/Desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QUrl>

namespace quillmark::gui {

namespace {

std::optional<QString> runFileDialog(QWidget* parent, const FileDialogOptions& options, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent);
    dialog.setObjectName(options.objectName);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(options.filters);
    // A save takes the suffix of the filter chosen, once the dialog is closed.
    if (mode == QFileDialog::AcceptOpen) dialog.setDefaultSuffix(options.defaultSuffix);
    // Saves replace an existing file without a question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // A start folder that is gone is ignored, which leaves the dialog its own choice.
    if (!options.startFolder.isEmpty() && QDir(options.startFolder).exists()) dialog.setDirectory(options.startFolder);
    // Comes after setDirectory, because a proposed name without a folder is taken within the
    // directory set by then.
    if (!options.proposedName.isEmpty()) dialog.selectFile(options.proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    QString chosen = dialog.selectedFiles().constFirst();
    if (mode == QFileDialog::AcceptSave) chosen = WithChosenSuffix(chosen, dialog.selectedNameFilter(), options);
    return QDir::toNativeSeparators(chosen);
}

}  // namespace

QString WithChosenSuffix(const QString& name, const QString& chosenFilter, const FileDialogOptions& options) {
    // Any suffix typed is kept, even one the filter does not list: "notes.csv" stays as it is
    // under a "*.txt" filter.
    if (!QFileInfo(name).suffix().isEmpty()) return name;
    QString suffix = options.defaultSuffix;
    if (!options.filters.isEmpty() && chosenFilter != options.filters.constFirst()) {
        // "(Excel Workbook) (*.xlsx)": the first pattern's extension.
        static const QRegularExpression kPattern(QStringLiteral("\\*\\.([^\\s;)*]+)"));
        // "(*.htm *.html)" gives "htm". "(*.*)" does not match, since a star cannot be part of the
        // extension, and the default suffix stays.
        const QRegularExpressionMatch found = kPattern.match(chosenFilter);
        if (found.hasMatch()) suffix = found.captured(1);
    }
    // With no suffix to add, the name stays without a trailing dot.
    return suffix.isEmpty() ? name : name + u'.' + suffix;
}

std::optional<QString> QtDesktop::openFile(QWidget* parent, const FileDialogOptions& options) {
    return runFileDialog(parent, options, QFileDialog::AcceptOpen);
}

std::optional<QString> QtDesktop::saveFile(QWidget* parent, const FileDialogOptions& options) {
    return runFileDialog(parent, options, QFileDialog::AcceptSave);
}

std::optional<QString> QtDesktop::chooseFolder(QWidget* parent, const QString& startFolder) {
    // Falls back to the working directory when the remembered folder no longer exists.
    const QString start = QDir(startFolder).exists() ? startFolder : QDir::currentPath();
    const QString chosen = QFileDialog::getExistingDirectory(parent, QString(), start);
    if (chosen.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(chosen);
}

void QtDesktop::showError(QWidget* parent, const QString& message) {
    QMessageBox::critical(parent, QApplication::applicationName(), message);
}

void QtDesktop::showNotice(QWidget* parent, const QString& message, const QString& details) {
    QMessageBox box(QMessageBox::Information, QApplication::applicationName(), message, QMessageBox::Ok, parent);
    // Qt puts this text behind a Show Details button, the one ShowRunProblems refers to in its
    // message.
    if (!details.isEmpty()) box.setDetailedText(details);
    box.exec();
}

void QtDesktop::beep() { QApplication::beep(); }

void QtDesktop::openUrl(const QString& url) { QDesktopServices::openUrl(QUrl(url)); }

}  // namespace quillmark::gui
