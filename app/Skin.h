#pragma once

#include <QFont>

class QApplication;
class QWidget;

namespace quillmark::gui {

// The window's look: a calm, warm "Topaz" palette and style sheet.
void ApplyTopazSkin(QApplication& app);

// Rockwell at a pixel height, falling back to similar slab or serif faces.
QFont RockwellFont(int pixelSize, bool bold = false);
QFont SansSerifFont(int pixelSize, bool bold = false);

// Marks `control`, a list or a pane, while it has the keyboard's focus, as
// the skin marks the button that has it. Call it before the control is shown.
void MarkFocus(QWidget* control);

// Places a control at its form position (left, top, width, height).
void Place(QWidget* widget, int left, int top, int width, int height);

}  // namespace quillmark::gui
