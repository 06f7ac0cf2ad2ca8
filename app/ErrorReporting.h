#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace quillmark::gui {

class Desktop;

// The text of the application's error box: the message, with a full stop
// added when its last character sorts after ".".
QString ErrorBoxText(const QString& message);

// Runs `handler`; any error it raises ends it there and is shown in the error
// box, and the program carries on with the state reached. A run abandoned
// because the window closed ends silently.
void RunReportingErrors(Desktop& desktop, QWidget* parent, const std::function<void()>& handler);

// A slot that runs receiver->method() through RunReportingErrors.
template <class Receiver>
std::function<void()> Reporting(Desktop& desktop, Receiver* receiver, void (Receiver::*method)()) {
    return [&desktop, receiver, method] {
        RunReportingErrors(desktop, receiver->window(), [receiver, method] { (receiver->*method)(); });
    };
}

// When `busy`, shows why the command does nothing (a run is in progress)
// and returns true.
bool RefusedWhileBusy(bool busy, Desktop& desktop, QWidget* parent);

// What a run could not do with some of its files, told when it ends.
struct RunProblems {
    // "FILE: reason" for each file it could not read: nothing of it was
    // scanned, and the run went on past it.
    std::vector<std::string> unread;
    // "FILE!PLACE: reason" for what a look inside skipped or stopped at.
    std::vector<std::string> lookInside;
};

// Shows, when there are any, a run's problems in one notice: the first few
// lines of each kind under a heading of its own, every line in the details
// when some were left out.
void ShowRunProblems(Desktop& desktop, QWidget* parent, const RunProblems& problems);

// ShowRunProblems for a run that read every file it tried.
void ShowLookInsideWarnings(Desktop& desktop, QWidget* parent, const std::vector<std::string>& warnings);

inline const char* const kBusyMessage = "A run is in progress. Wait for it to end, or press Stop, then try again.";

}  // namespace quillmark::gui
