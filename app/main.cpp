// The program entry: the application object, its title, the main window and
// the event loop.
#include <QApplication>

#include "Desktop.h"
#include "Skin.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    ApplyTopazSkin(app);
    QtDesktop desktop;
    TForm1 form(desktop);
    form.show();
    return QApplication::exec();
}
