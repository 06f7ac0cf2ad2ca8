// Drives the real window offscreen and reports: "Extract Emails" on a 100 MB
// file against the engine's own time on the same bytes, the longest gap
// between two processed events while opening and extracting, and the folder
// tab's extraction run against quillmark-scan on the same folders.
// Usage: window_bench WORK_DIR QUILLMARK_SCAN [single|folders|large|ats|gib|lookinside]
// ("large" runs only the 1 GB folder).

#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "app/RunFeedback.h"
#include "app/Unit1.h"
#include "bench/Corpus.h"
#include "engine/emails_analyze.h"
#include "tests/gui/ScriptedDesktop.h"

using namespace quillmark::gui;

namespace {

// Records the longest time between two turns of the event loop.
class GapMeter {
public:
    // Ticks every millisecond while events are processed, so a late tick shows how long the event
    // loop was held up.
    GapMeter() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    // The last tick counts the stretch since the timer last fired. Without it, an action that
    // never processes events would report a gap of 0 instead of its whole duration.
    qint64 stop() {
        tick();
        timer_.stop();
        return longest_;
    }

private:
    // restart() returns the milliseconds since the previous tick and begins the next interval in
    // one step.
    void tick() { longest_ = std::max(longest_, clock_.restart()); }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

void writeFile(const QString& name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anyone opens it.
    std::ofstream(name.toStdString(), std::ios::binary) << bytes;
}

// Finds the button by its object name, which must exist in the form. click() runs directly
// connected slots before it returns, so timing the call times their work; on a disabled button it
// does nothing.
void click(TForm1& form, const char* name) { form.findChild<QPushButton*>(name)->click(); }

double secondsOf(const std::function<void()>& action) {
    QElapsedTimer clock;
    clock.start();
    action();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// The time includes starting the process. The -1 waits without a limit, where the default would
// give up after 30 seconds on a long scan.
double cliSeconds(const QString& scan, const QStringList& arguments) {
    return secondsOf([&] {
        QProcess cli;
        cli.start(scan, arguments);
        cli.waitForFinished(-1);
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform while the application object is built, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after QApplication is built, because that removes Qt's own options from argc and
    // argv.
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_bench WORK_DIR QUILLMARK_SCAN [single|folders|large|ats|gib|lookinside]\n");
        return 2;
    }
    const QDir work(QString::fromLocal8Bit(argv[1]));
    const QString scan = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(work.path());
    // Set before the form exists, because its constructor already reads the remembered folder and
    // the preferences.
    qputenv("XDG_CONFIG_HOME", work.filePath("config").toLocal8Bit());

    // Declared before the form, which keeps a reference to it and so must be destroyed first.
    ScriptedDesktop desktop;
    TForm1 form(desktop);
    form.show();

    // Without a third argument the part is empty, and both the single-file and the folder
    // measurements run.
    const QString part = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    // Single file: 100 MB of text with addresses here and there.
    const QString big = work.filePath("big100.txt");
    GapMeter gaps;
    // Opens `file` on the first tab and extracts, and prints both times, their longest event gaps and the peak memory.
    const auto openAndExtract = [&](const QString& file, const char* label) {
        // The answer is queued before the click, so it is ready when the button's handler asks for
        // a file.
        desktop.openAnswers.push_back(file);
        gaps.start();
        const double openSeconds = secondsOf([&] { click(form, "sButton11"); });
        const qint64 openGap = gaps.stop();
        gaps.start();
        const double extractSeconds = secondsOf([&] { click(form, "sButton2"); });
        const qint64 extractGap = gaps.stop();
        // On Linux ru_maxrss is in KiB, hence the division. It is the highest point of the whole
        // process so far, including the making of the test file, and never falls.
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf(
            "%s: open %.0f ms, longest event gap %lld ms; Extract Emails %.0f ms, longest event gap %lld ms; "
            "peak memory %ld MiB\n",
            label, openSeconds * 1000, static_cast<long long>(openGap), extractSeconds * 1000,
            static_cast<long long>(extractGap), usage.ru_maxrss / 1024);
    };
    if (part == "ats") {
        // 100 MiB of nothing but "@": a grid of 104 million rows.
        const QString ats = work.filePath("ats100.txt");
        writeFile(ats, std::string(100 << 20, '@'));
        openAndExtract(ats, "all-@ 100 MiB");
        return 0;
    }
    if (part == "lookinside") {
        // 100 MiB of text gzipped: Extract with "Look inside compressed files", the decoder in its worker.
        const QString text = work.filePath("inside100.txt");
        const QString packed = text + QStringLiteral(".gz");
        // The packed file is kept for later runs. gzip replaces the text with it, so only the .gz
        // is looked for; -f overwrites leftovers and -1 favours speed.
        if (!QFileInfo::exists(packed)) {
            writeFile(text, quillmark::bench::textCorpus(100 << 20));
            QProcess::execute(QStringLiteral("gzip"), {QStringLiteral("-f"), QStringLiteral("-1"), text});
        }
        form.findChild<QCheckBox*>(QStringLiteral("sCheckBox3"))->setChecked(true);
        openAndExtract(packed, "look inside 100 MiB .gz");
        // The scanner's time includes its start-up, while the window was already open when its own
        // clock started.
        std::printf("quillmark-scan -z on the same file: %.0f ms\n",
                    cliSeconds(scan, {QStringLiteral("-z"), packed}) * 1000);
        return 0;
    }
    if (part == "gib") {
        // 1 GiB of text, written a piece at a time so that the bench holds no copy of it.
        const QString gib = work.filePath("big1024.txt");
        if (!QFileInfo::exists(gib)) {
            const std::string piece = quillmark::bench::textCorpus(64 << 20);
            QFile out(gib);
            out.open(QIODevice::WriteOnly);
            // 16 pieces of 64 MiB make 1 GiB; the same piece repeats, so only 64 MiB is generated.
            for (int i = 0; i < 16; ++i) out.write(piece.data(), static_cast<qint64>(piece.size()));
        }
        openAndExtract(gib, "1 GiB");
        return 0;
    }
    if (part != "folders" && part != "large") {
        writeFile(big, quillmark::bench::textCorpus(100 << 20));
        desktop.openAnswers.push_back(big);
        gaps.start();
        const double openSeconds = secondsOf([&] { click(form, "sButton11"); });
        const qint64 openGap = gaps.stop();
        // Starts far above any real time so that the first round replaces it. The fastest of three
        // rounds is kept for time, but the longest gap of all three, since one stall is what a
        // user would notice.
        double windowExtract = 1e9;
        qint64 extractGap = 0;
        for (int round = 0; round < 3; ++round) {
            // Puts the stream back to the file's full length, so each round extracts from the same
            // 104,857,600 bytes.
            form.state().SourceStream.setSize(100 << 20);
            gaps.start();
            windowExtract = std::min(windowExtract, secondsOf([&] { click(form, "sButton2"); }));
            extractGap = std::max(extractGap, gaps.stop());
        }
        // The engine gets the same file, the same three rounds and the same size reset, with
        // loading left out of the timing, so the ratio shows what the window adds.
        double engineExtract = 1e9;
        {
            quillmark::MemoryStream source, result;
            source.loadFromFile(big.toStdString());
            quillmark::NullGauge gauge;
            quillmark::NullPump pump;
            for (int round = 0; round < 3; ++round) {
                source.setSize(100 << 20);
                engineExtract = std::min(
                    engineExtract, secondsOf([&] { quillmark::ExtractToStream(source, result, 0, gauge, pump); }));
            }
        }
        std::printf("open 100 MiB: %.0f ms, longest event gap %lld ms\n", openSeconds * 1000,
                    static_cast<long long>(openGap));
        // A ratio of 1.20x means the window took 300 ms where the engine took 250 ms.
        std::printf(
            "Extract Emails: window %.0f ms, engine %.0f ms, ratio %.2fx; "
            "longest event gap %lld ms\n",
            windowExtract * 1000, engineExtract * 1000, windowExtract / engineExtract,
            static_cast<long long>(extractGap));
        // The engine's own copy of the file was loaded in this process too, so the peak covers
        // both measurements.
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("peak memory %ld MiB\n", usage.ru_maxrss / 1024);
    }
    if (part == "single") return 0;

    // Folder runs against the command-line scanner.
    const QString small = work.filePath("small");
    // An existing folder is reused as it stands, so delete it after changing the corpus. The
    // 10,000 files share one 4,000-byte text, 40 MB in all, which makes the cost per file count.
    if (!QDir(small).exists()) {
        QDir().mkpath(small);
        const std::string text = quillmark::bench::textCorpus(4000);
        for (int i = 0; i < 10000; ++i) writeFile(small + QStringLiteral("/f%1.txt").arg(i), text);
    }
    const QString large = work.filePath("large");
    if (!QDir(large).exists()) {
        QDir().mkpath(large);
        // Five files of 200 MiB, with seeds 10 to 14 so that their contents differ.
        for (int i = 0; i < 5; ++i)
            writeFile(large + QStringLiteral("/part%1.txt").arg(i),
                      quillmark::bench::textCorpus(200 << 20, 400, 10 + i));
    }
    for (const QString& folder : {small, large}) {
        if (part == "large" && folder == small) continue;
        desktop.folderAnswers.push_back(folder);
        click(form, "sButton5");
        form.findChild<QLineEdit*>("Edit2")->setText("0");
        gaps.start();
        const double windowRun = secondsOf([&] { click(form, "sButton4"); });
        const qint64 runGap = gaps.stop();
        // Lies beside the scanned folders, not inside them, so neither scan reads it as input.
        const QString out = work.filePath("cli-result.txt");
        // The scanner runs after the window has read the same files, so it may find them in the
        // system's cache. One job comes first, then the default number.
        const double cliOne = cliSeconds(scan, {"-j", "1", "--result", out, folder});
        const double cliAll = cliSeconds(scan, {"--result", out, folder});
        // The ratios divide the window's time by the scanner's, so above 1 the window was slower.
        std::printf(
            "folder %s: window %.2f s (longest event gap %lld ms); "
            "quillmark-scan -j1 %.2f s (%.2fx), "
            "default jobs %.2f s (%.2fx)\n",
            qPrintable(QDir(folder).dirName()), windowRun, static_cast<long long>(runGap), cliOne, windowRun / cliOne,
            cliAll, windowRun / cliAll);
    }
    return 0;
}
