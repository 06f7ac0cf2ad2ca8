#pragma once

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// Controls at their form places, named by their form names.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h);
QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h);
// A percent gauge docked along the bottom of a tab.
QProgressBar* MakeGauge(QWidget* parent, const char* name);
