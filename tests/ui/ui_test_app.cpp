#include "ui_test_app.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <memory>

#include "ui/style.h"

QApplication* TestApp(bool bRealDisplay) {
    // Kept to the end of the process: destroying it among the other static objects at exit
    // would tear Qt down after what it still refers to.
    static QApplication* app = nullptr;
    static int argc = 1;
    static char name[] = "tidra-test";
    static char* argv[] = {name, nullptr};
    if (!app) {
        if (bRealDisplay) {
            const char* display = std::getenv("DISPLAY");
            if (!display || !*display)
                return nullptr;
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        } else {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        setenv("TIDRA_SKIN_DIR", TIDRA_DATA_DIR "/Skins", 0);
        app = new QApplication(argc, argv);
        ApplyProgramStyle(*app);
    }
    return app;
}

bool PumpUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > qint64(seconds * 1000))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void Pump(double seconds) {
    PumpUntil([] { return false; }, seconds);
}

QString TempSkinFolder(const QString& fileName, const QByteArray& contents) {
    static QTemporaryDir dir;
    static int counter = 0;
    QString folder = dir.path() + "/" + QString::number(counter++);
    QDir().mkpath(folder);
    QFile f(folder + "/" + fileName);
    f.open(QIODevice::WriteOnly);
    f.write(contents);
    return folder;
}
