#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include "engine/Progress.h"
#include "export/StringGrid_to_excel.h"

class QProgressBar;
class QWidget;

namespace quillmark::gui {

// Drives a percent gauge. The widget hears of a new percent at most every
// few milliseconds, and always of the first and the full value; the event
// loop paints it (the run's pump, or the loop once the run is over).
class ProgressBarGauge final : public quillmark::Gauge {
public:
    explicit ProgressBarGauge(QProgressBar* bar) : bar_(bar) { sinceShown_.start(); }
    void setMaxValue(std::int64_t value) override;
    void setProgress(std::int64_t value) override;

private:
    void show();
    QProgressBar* bar_;
    std::int64_t max_ = 100;
    std::int64_t progress_ = 0;
    int shownPercent_ = -1;
    QElapsedTimer sinceShown_;
};

// Raised by an EventPump whose window closed while a run pumped events; the
// run ends there and nothing is shown.
struct RunAbandoned {};

// Lets the event loop run, at most once per interval: often enough for a
// responsive window, rarely enough to cost nothing next to the scan. When
// `abandoned` turns true during a pump, the pump raises RunAbandoned.
class EventPump final : public quillmark::MessagePump {
public:
    explicit EventPump(const bool* abandoned = nullptr) : intervalMs_(defaultIntervalMs()), abandoned_(abandoned) {
        sinceLast_.start();
    }
    void pump() override;
    // Tests set 0 so that every pump runs the event loop.
    static int& defaultIntervalMs();
    // Processes events now, whatever the interval.
    void pumpNow();

private:
    int intervalMs_;
    const bool* abandoned_;
    QElapsedTimer sinceLast_;
};

// Minimises and restores a top-level window around a workbook export.
class WindowMinimizer final : public quillmark::MainWindowControl {
public:
    explicit WindowMinimizer(QWidget* window) : window_(window) {}
    void minimize() override;
    void restore() override;

private:
    QWidget* window_;
    Qt::WindowStates shownAs_;  // before it was minimised
};

}  // namespace quillmark::gui
