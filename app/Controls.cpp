#include "Controls.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "Skin.h"

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromUtf8(name));
    Place(button, x, y, w, h);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QString::fromUtf8(name));
    Place(label, x, y, w, h);
    return label;
}

QProgressBar* MakeGauge(QWidget* parent, const char* name) {
    auto* gauge = new QProgressBar(parent);
    gauge->setObjectName(QString::fromUtf8(name));
    gauge->setRange(0, 100);
    gauge->setValue(0);
    gauge->setFormat(QStringLiteral("%p%"));
    Place(gauge, 0, 561, 1094, 30);
    return gauge;
}
