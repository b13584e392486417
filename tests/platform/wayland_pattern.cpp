// A full-screen Wayland window showing the moving test picture (test_pattern.h), a new
// picture about every 1/60 s, for the portal capture tests: the compositor's screen copy
// only sends pictures when something changed. The picture number is in the picture.
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include "test_pattern.h"

namespace {

class PatternWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        if (image.size() != size()) {
            image = QImage(size(), QImage::Format_RGB32);
            Redraw(0, image.width(), 0, image.height());
        } else {
            // Only what moves: the last bar, the new bar and the number.
            const int lastBar = int(((number - 1) * 8u) % uint32_t(test_pattern::kWidth));
            const int bar = int((number * 8u) % uint32_t(test_pattern::kWidth));
            Redraw(lastBar, lastBar + 40, 0, image.height());
            Redraw(bar, bar + 40, 0, image.height());
            Redraw(0, test_pattern::kBlock * test_pattern::kBits, 0, test_pattern::kBlock);
        }
        QPainter(this).drawImage(0, 0, image);
        ++number;
    }

private:
    void Redraw(int x0, int x1, int y0, int y1) {
        x1 = std::min(x1, image.width());
        y1 = std::min(y1, image.height());
        for (int y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
            for (int x = x0; x < x1; ++x)
                row[x] = test_pattern::Pixel(x, y, number);
        }
    }

    QImage image;
    uint32_t number = 0;
};

} // namespace

int main(int argc, char** argv) {
    // A test that dies (a failed check under a sanitizer ends it at once) takes the picture
    // with it; left running, it would keep the test's output open and its runner waiting.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    qputenv("QT_QPA_PLATFORM", "wayland");
    QGuiApplication app(argc, argv);
    PatternWindow window;
    window.showFullScreen();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &window, [&] { window.update(); });
    timer.start(16);
    return app.exec();
}
