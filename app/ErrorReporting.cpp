/*
 * Turns failures into message boxes, in two ways. An exception ends its handler and is shown at
 * once by RunReportingErrors, while problems collected during a run are put together into one
 * notice by ShowRunProblems. Everything is shown through Desktop, so no dialog is created here.
 */
#include "app/ErrorReporting.h"

#include <exception>
#include <utility>

#include "app/Desktop.h"
#include "app/RunFeedback.h"

namespace quillmark::gui {

QString ErrorBoxText(const QString& message) {
    // Compares character codes: "File not found" gains a stop, while a message ending in ")" or
    // "!" sorts before "." and stays as it is.
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
    return message;
}

void RunReportingErrors(Desktop& desktop, QWidget* parent, const std::function<void()>& handler) {
    try {
        // Nothing is rolled back when this throws; what the handler changed before the error stays
        // changed.
        handler();
    } catch (const std::exception& error) {
        desktop.showError(parent, ErrorBoxText(QString::fromLocal8Bit(error.what())));
    } catch (const RunAbandoned&) {
        // The window closed during the run; the process is ending.
    }
}

bool RefusedWhileBusy(bool busy, Desktop& desktop, QWidget* parent) {
    if (busy) desktop.showError(parent, QString::fromUtf8(kBusyMessage));
    // Hands `busy` back, so that a command can test the call and return in one line.
    return busy;
}

void ShowRunProblems(Desktop& desktop, QWidget* parent, const RunProblems& problems) {
    constexpr std::size_t kShown = 10;
    // Points into `problems`, which outlives the loop, so the lists are not copied.
    const std::pair<QString, const std::vector<std::string>*> kinds[] = {
        {QStringLiteral("Some files could not be read; the run went on past them:"), &problems.unread},
        {QStringLiteral("Some contents could not be looked inside; what was read was scanned:"), &problems.lookInside}};
    const bool bothKinds = !problems.unread.empty() && !problems.lookInside.empty();
    QString text, all;
    bool leftOut = false;
    for (const auto& [heading, lines] : kinds) {
        if (lines->empty()) continue;
        if (!text.isEmpty()) text += QStringLiteral("\n\n");
        text += heading;
        // The details need the headings only to tell the two kinds apart.
        if (bothKinds) all += (all.isEmpty() ? QString() : QStringLiteral("\n")) + heading;
        // Twelve unread files and three inner problems give a box with ten lines, "(2 more under
        // Show Details)", then the second heading and its three lines; the details hold both
        // headings and all fifteen lines.
        for (std::size_t i = 0; i < lines->size(); ++i) {
            const QString line = QString::fromStdString((*lines)[i]);
            if (i < kShown) text += QStringLiteral("\n") + line;
            all += (all.isEmpty() ? QString() : QStringLiteral("\n")) + line;
        }
        // Every line is in the details; the box itself stays the size of a screen.
        if (lines->size() > kShown) {
            text += QStringLiteral("\n(%1 more under Show Details)").arg(lines->size() - kShown);
            leftOut = true;
        }
    }
    if (text.isEmpty()) return;
    // When the box already shows every line, the details stay empty so as not to repeat it.
    desktop.showNotice(parent, text, leftOut ? all : QString());
}

void ShowLookInsideWarnings(Desktop& desktop, QWidget* parent, const std::vector<std::string>& warnings) {
    ShowRunProblems(desktop, parent, {{}, warnings});
}

}  // namespace quillmark::gui
