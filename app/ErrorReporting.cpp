#include "app/ErrorReporting.h"

#include <exception>

#include "app/Desktop.h"
#include "app/QtSeams.h"

namespace quillmark::gui {

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
    return message;
}

void RunReportingErrors(Desktop& desktop, QWidget* parent, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        desktop.showError(parent, ErrorBoxText(QString::fromLocal8Bit(error.what())));
    } catch (const RunAbandoned&) {
        // The window closed during the run; the process is ending.
    }
}

bool RefusedWhileBusy(bool busy, Desktop& desktop, QWidget* parent) {
    if (busy) desktop.showError(parent, QString::fromUtf8(kBusyMessage));
    return busy;
}

}  // namespace quillmark::gui
