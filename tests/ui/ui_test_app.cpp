#include "ui_test_app.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <string>

#include "ui/style.h"

namespace {

// Mesa unloads its driver when the engine ends its EGL display on the X server; what the
// driver kept is then reported as leaked from an unknown module that no suppression can
// name. Opened once more and never unloaded, it keeps its name in the reports
// (scripts/sanitizers/lsan.supp).
void KeepGlDriverLoaded() {
    std::string folders =
        std::getenv("LIBGL_DRIVERS_PATH") ? std::getenv("LIBGL_DRIVERS_PATH") : "";
    folders += ":/usr/lib/x86_64-linux-gnu/dri:/usr/lib/aarch64-linux-gnu/dri:/usr/lib/dri";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
        if (!folder.empty() &&
            dlopen((folder + "/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE))
            return;
        if (end == std::string::npos)
            return;
        start = end + 1;
    }
}

} // namespace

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
            KeepGlDriverLoaded();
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
