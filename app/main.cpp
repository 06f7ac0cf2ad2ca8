// The program entry: the application object, its title, the main window and
// the event loop.
#include <QApplication>

#include "app/Desktop.h"
#include "app/Skin.h"
#include "app/Unit1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    quillmark::gui::ApplyTopazSkin(app);
    quillmark::gui::QtDesktop desktop;
    quillmark::gui::TForm1 form(desktop);
    form.show();
    return QApplication::exec();
}
