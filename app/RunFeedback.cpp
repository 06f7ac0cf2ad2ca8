#include "app/RunFeedback.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QWidget>
#include <algorithm>

namespace quillmark::gui {

void ProgressBarGauge::setMaxValue(std::int64_t value) {
    max_ = value;
    show();
}

void ProgressBarGauge::setProgress(std::int64_t value) {
    progress_ = value;
    show();
}

void ProgressBarGauge::show() {
    // Progress may run past the maximum: the gauge then shows full.
    const int percent = max_ <= 0 ? (progress_ > 0 ? 100 : 0)
                                  : static_cast<int>(std::clamp<std::int64_t>(progress_ * 100 / max_, 0, 100));
    constexpr int kRepaintIntervalMs = 30;
    if (percent == shownPercent_) return;
    if (percent != 0 && percent != 100 && sinceShown_.elapsed() < kRepaintIntervalMs) return;
    shownPercent_ = percent;
    sinceShown_.restart();
    // A progress bar repaints itself at once on a new value, most of a
    // millisecond each time; with updates off it is painted at the next
    // turn of the event loop instead, with everything else that changed.
    bar_->setUpdatesEnabled(false);
    bar_->setValue(percent);
    bar_->setUpdatesEnabled(true);
}

int& EventPump::defaultIntervalMs() {
    static int interval = 40;
    return interval;
}

void EventPump::pump() {
    if (sinceLast_.elapsed() < intervalMs_) return;
    pumpNow();
}

void EventPump::pumpNow() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Restarted after the events, so their own handling time does not count towards the interval.
    // The flag is read last because those events may set it.
    sinceLast_.restart();
    if (abandoned_ != nullptr && *abandoned_) throw RunAbandoned{};
}

void WindowMinimizer::minimize() {
    // Read before minimising, with the minimised flag masked out, so restore() finds the
    // underlying state.
    shownAs_ = window_->windowState() & ~Qt::WindowMinimized;
    window_->showMinimized();
}

void WindowMinimizer::restore() {
    // Back as it was: maximised stays maximised.
    if (shownAs_ & Qt::WindowFullScreen)
        window_->showFullScreen();
    else if (shownAs_ & Qt::WindowMaximized)
        window_->showMaximized();
    else
        window_->showNormal();
}

}  // namespace quillmark::gui
