/*
 * Runs the main window for a test and drives it by control name. The constructor prepares the
 * process, start() creates the window, and the lookups and clicks use that window, so they need
 * start() first. Settings and input files are written into two separate temporary folders.
 */
#pragma once

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/RunFeedback.h"
#include "app/Unit1.h"
#include "tests/gui/ScriptedDesktop.h"

namespace quillmark::gui {

// A main window on a private configuration folder, answered by a scripted
// desktop. The real user's settings are never touched.
class WindowFixture {
public:
    WindowFixture() {
        EventPump::defaultIntervalMs() = 0;
        // The variable belongs to the whole process and outlives this object; the next fixture
        // replaces it with its own folder.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    }

    TForm1& start() {
        // On a second call the new window is built before the old one is destroyed, and both use
        // the same desktop.
        form = std::make_unique<TForm1>(desktop);
        return *form;
    }

    QString settingsFile() const { return config.path() + "/Norvale/Quillmark/config/last_dir.txt"; }

    void writeSettings(const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(settingsFile()).path());
        QFile file(settingsFile());
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    template <class T = QWidget>
    T* find(const char* name) const {
        T* found = form->findChild<T*>(QString::fromUtf8(name));
        // Ends the whole test program, so callers can use the result without a null check.
        if (found == nullptr) qFatal("no control named %s", name);
        return found;
    }

    QString text(const char* name) const {
        // Labels are tried first; a name that is neither label nor button ends in find's fatal
        // message.
        if (auto* label = form->findChild<QLabel*>(QString::fromUtf8(name))) return label->text();
        return find<QAbstractButton>(name)->text();
    }

    void click(const char* name) const { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }

    // `bytes` as a gzip file, made by the gzip program.
    static QByteArray gzipped(const QByteArray& bytes) {
        QProcess gzip;
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
        gzip.write(bytes);
        // Tells gzip that its input is complete. Without this it would keep waiting for more, and
        // the next line would run into its 20 second limit.
        gzip.closeWriteChannel();
        gzip.waitForFinished(20000);
        return gzip.readAllStandardOutput();
    }

    QString file(const QString& name, const QByteArray& bytes) const {
        const QString path = work.filePath(name);
        // A name such as "a/b.txt" needs its folder first, since opening a QFile for writing does
        // not create one.
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return path;
    }

    static QByteArray read(const QString& path) {
        QFile in(path);
        in.open(QIODevice::ReadOnly);
        return in.readAll();
    }

    QTemporaryDir config;
    QTemporaryDir work;
    ScriptedDesktop desktop;
    // Declared last so that it is destroyed first, while the desktop and both folders still exist.
    std::unique_ptr<TForm1> form;
};

}  // namespace quillmark::gui
