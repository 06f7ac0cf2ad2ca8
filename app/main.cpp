// The program entry: the application object, its title, the main window and
// the event loop.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/Desktop.h"
#include "app/Skin.h"
#include "app/Unit1.h"
#include "engine/Version.h"
#include "platform/SignalCleanup.h"

namespace {

constexpr const char* kUsage =
    "Usage: quillmark [OPTION]...\n"
    "Opens the Quillmark window, which finds the e-mail addresses inside the raw\n"
    "bytes of a file, or of every file of a folder, and saves them as text, CSV,\n"
    "HTML or a workbook. The command-line scanner is quillmark-scan.\n"
    "\n"
    "  -h, --help     show this help\n"
    "  -V, --version  show the version\n"
    "\n"
    "Qt's own options (such as -platform) are also understood.\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before any window system is needed.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 2;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::printf("quillmark %s\n", quillmark::kVersionNumber);
            return std::fflush(stdout) == 0 ? 0 : 2;
        }
    }
    // A save cut short by Ctrl-C or a logout leaves no temporary file behind.
    quillmark::InstallSignalCleanup();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    quillmark::gui::ApplyTopazSkin(app);
    quillmark::gui::QtDesktop desktop;
    quillmark::gui::TForm1 form(desktop);
    form.show();
    return QApplication::exec();
}
