/*
 * Stands in for the desktop in window tests: a dialog call records what it was given and returns
 * at once with a scripted answer. A test fills the answer queues before it triggers a dialog, then
 * reads the public lists to see what was shown. Errors, notices, beeps and links are only
 * recorded.
 */
#pragma once

#include <QStringList>
#include <deque>
#include <optional>

#include "app/Desktop.h"

namespace quillmark::gui {

// Answers dialogs from queues of next answers and records what was shown.
// An empty queue answers "cancel".
class ScriptedDesktop final : public Desktop {
public:
    std::optional<QString> openFile(QWidget*, const FileDialogOptions& options) override {
        dialogs << options.objectName;
        dialogFilters << options.filters;
        openFolders << options.startFolder;
        return next(openAnswers);
    }
    std::optional<QString> saveFile(QWidget*, const FileDialogOptions& options) override {
        // Open and save dialogs share this list, so it keeps the order in which both kinds
        // appeared.
        dialogs << options.objectName;
        saveFilters << options.filters;
        return next(saveAnswers);
    }
    std::optional<QString> chooseFolder(QWidget*, const QString& startFolder) override {
        folderStarts << startFolder;
        return next(folderAnswers);
    }
    void showError(QWidget*, const QString& message) override { errors << message; }
    void showNotice(QWidget*, const QString& message, const QString& details) override {
        notices << message;
        noticeDetails << details;
    }
    void beep() override { ++beeps; }
    void openUrl(const QString& url) override { urls << url; }

    std::deque<std::optional<QString>> openAnswers, saveAnswers, folderAnswers;
    QStringList dialogs, openFolders, folderStarts, errors, notices, noticeDetails, urls;
    QList<QStringList> dialogFilters, saveFilters;
    int beeps = 0;

private:
    // The swap takes the answer out of the queue before its slot is popped. A queue of "a" and
    // nullopt gives "a", then a scripted cancel.
    static std::optional<QString> next(std::deque<std::optional<QString>>& answers) {
        std::optional<QString> answer;
        if (!answers.empty()) {
            answer.swap(answers.front());
            answers.pop_front();
        }
        return answer;
    }
};

}  // namespace quillmark::gui
