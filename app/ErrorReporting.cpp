#include "app/ErrorReporting.h"

#include <algorithm>

#include <exception>

#include "app/Desktop.h"
#include "app/RunFeedback.h"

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

void ShowLookInsideWarnings(Desktop& desktop, QWidget* parent, const std::vector<std::string>& warnings) {
    constexpr std::size_t kShown = 10;
    if (warnings.empty()) return;
    QString text = QStringLiteral("Some contents could not be looked inside; what was read was scanned:");
    QString all;
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        const QString line = QString::fromStdString(warnings[i]);
        if (i < kShown) text += QStringLiteral("\n") + line;
        all += (i > 0 ? QStringLiteral("\n") : QString()) + line;
    }
    // Every line is in the details; the box itself stays the size of a screen.
    if (warnings.size() > kShown)
        text += QStringLiteral("\n(%1 more under Show Details)").arg(warnings.size() - kShown);
    desktop.showNotice(parent, text, warnings.size() > kShown ? all : QString());
}

}  // namespace quillmark::gui
