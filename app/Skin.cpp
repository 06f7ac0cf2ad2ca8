/*
 * Gives the whole application its look in layers: the Fusion style, then a palette, then a style
 * sheet that refines particular controls. The helpers dress and place single controls: the font
 * functions return a face with fallbacks, and MarkFocus sets the property that the style sheet's
 * focusMarked selectors test. That property name is the only link between the two, so a change in
 * one place needs the same change in the other.
 */
#include "app/Skin.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace quillmark::gui {

void ApplyTopazSkin(QApplication& app) {
    // Fusion draws from the palette on every platform, while native styles may ignore parts of it.
    app.setStyle(QStringLiteral("Fusion"));
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xEC, 0xE7, 0xDA));
    // Several palette colours return as literals in the style sheet below: this one as #242C35,
    // the highlight as #C98B2A. Change them together.
    palette.setColor(QPalette::WindowText, QColor(0x24, 0x2C, 0x35));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Button, QColor(0xE4, 0xDB, 0xC6));
    palette.setColor(QPalette::ButtonText, QColor(0x24, 0x2C, 0x35));
    palette.setColor(QPalette::Highlight, QColor(0xC9, 0x8B, 0x2A));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    app.setPalette(palette);
    // A focused button trades padding for border: 1 + 1 becomes 2 + 0 pixels vertically, 1 + 2
    // becomes 2 + 1 horizontally, so its caption stays put. Where rules for several states match
    // equally, the later one wins, so pressed must follow hover.
    app.setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid #A0906C; border-radius: 4px; padding: 1px 2px;"
        "  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FBF7EC, stop:1 #E0D4B8); color: #242C35; }"
        "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FFFBF0, stop:1 #EADFC3); }"
        "QPushButton:pressed { background: #D6C7A2; }"
        // The button the keyboard is on is marked, as Windows marks it.
        "QPushButton:focus { border: 2px solid #C98B2A; padding: 0px 1px; }"
        "QPushButton:disabled { color: #9A927F; border-color: #C8BEA6; background: #EEE8DA; }"
        // So are the lists and panes that ask for it (MarkFocus); the frame is as
        // wide either way, so what they show never shifts.
        "QAbstractScrollArea[focusMarked=\"true\"] { border: 1px solid #A0906C; padding: 1px; }"
        "QAbstractScrollArea[focusMarked=\"true\"]:focus { border: 2px solid #C98B2A; padding: 0px; }"
        "QTabWidget::pane { border: 1px solid #B9AA86; background: #F3EEE2; }"
        "QTabBar::tab { background: #E2D8C0; border: 1px solid #B9AA86; padding: 4px 10px; color: #242C35; }"
        "QTabBar::tab:selected { background: #F3EEE2; border-bottom-color: #F3EEE2; }"
        "QProgressBar { border: 1px solid #A0906C; background: #FBF8F0; text-align: center; color: #242C35; }"
        "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #E7B95A, stop:1 #C98B2A); }"
        "QLabel { color: #242C35; }"
        "QGroupBox { border: 1px solid #B9AA86; border-radius: 4px; margin-top: 2px; }"
        // Thumbs darker than their tracks, as scroll bars are read.
        "QScrollBar:vertical { background: #EEE8DA; width: 14px; margin: 0; }"
        "QScrollBar:horizontal { background: #EEE8DA; height: 14px; margin: 0; }"
        "QScrollBar::handle { background: #A0906C; border-radius: 4px; margin: 2px; }"
        "QScrollBar::handle:hover { background: #86764F; }"
        "QScrollBar::handle:vertical { min-height: 24px; }"
        "QScrollBar::handle:horizontal { min-width: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
}

// The families are tried in order. The size is in pixels, not points, to suit controls placed at
// fixed pixel positions.
QFont RockwellFont(int pixelSize, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("Rockwell"), QStringLiteral("Rockwell Nova"), QStringLiteral("Roboto Slab"),
                      QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont SansSerifFont(int pixelSize, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("sans-serif")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Qt matches property selectors when it polishes a widget, not when the property changes, so
// setting this later would show no effect until a repolish.
void MarkFocus(QWidget* control) { control->setProperty("focusMarked", true); }

// The position is relative to the parent widget.
void Place(QWidget* widget, int left, int top, int width, int height) { widget->setGeometry(left, top, width, height); }

}  // namespace quillmark::gui
