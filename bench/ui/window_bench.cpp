// The live job of the session bench through the main window: the window opens on the X
// display with its preview, goes network-live to an RTMP address (the room list answers
// with it at once) for a number of seconds and stops again. Run under
// session_bench_measure for its CPU; it prints the window's own figures:
//
//   window_bench --home DIR --seconds N --live rtmp://host/app/stream
//
//   window.live_s S                  the seconds the live session ran
//   window.longest_event_gap_ms MS   the longest time the UI thread delivered no event while
//                                    live (a 10 ms timer's longest gap, start and stop left out)
//   window.longest_engine_call_ms MS the longest engine call of the window (start, stop)
//   window.longest_meter_gap_ms MS   the longest gap between two level-meter ticks
//   and the summary line of tidra-session (frames rendered, lagged, encoded, dropped).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/app_paths.h"
#include "app/application_file.h"
#include "app/settings.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/zundra.h"
#include "net/client_context.h"
#include "ui/controls.h"
#include "ui/frame_window.h"
#include "ui/style.h"
#include "ui/window_seams.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: window_bench --home DIR --seconds N --live rtmp://host/app/stream\n");
}

// Runs the program's event loop (waiting for events as the program does) until done() or
// the time is up; true when done.
bool RunUntil(const std::function<bool()>& done, double seconds) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(50);
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// The longest gap between the ticks of a 10 ms timer while it counts.
class EventGap {
public:
    EventGap() {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            qint64 now = clock.nsecsElapsed();
            if (bCounting && last > 0)
                longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start(10);
    }
    void Count(bool on) {
        bCounting = on;
        last = 0;
    }
    double LongestMs() const { return double(longest) / 1e6; }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    bool bCounting = false;
};

} // namespace

int main(int argc, char** argv) {
    std::string home, live;
    double seconds = 60;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--home" && i + 1 < argc)
            home = argv[++i];
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--live" && i + 1 < argc)
            live = argv[++i];
        else {
            Usage();
            return 64;
        }
    }
    if (home.empty() || live.rfind("rtmp://", 0) != 0 || seconds <= 0) {
        Usage();
        return 64;
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "window_bench: needs an X display\n");
        return 1;
    }
    setenv("TIDRA_HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    ApplyProgramStyle(app);

    InitXT("", "DebugAlloc");
    InitAppPath();
    CreateProgramDirectories();
    OpenGlobalSettings();
    SetSavePathQuestion([](const std::string&, const std::string&) { return true; });
    ChooseProfile();
    // The chat group of the live start: the bench's broker when there is one, else an
    // address nothing listens on, so the join fails at once.
    const char* broker = std::getenv("TIDRA_MQTT_URL");
    ApplicationFile::WriteString("listenaddr", broker ? broker : "tcp://127.0.0.1:9");
    if (const char* user = std::getenv("TIDRA_MQTT_USER"))
        ApplicationFile::WriteString("pubkey", user);
    if (const char* password = std::getenv("TIDRA_MQTT_PASSWORD"))
        ApplicationFile::WriteString("subkey", password);

    CClientContext client;
    SetClientContext(&client);
    client.SetLoggedIn(1);
    Seams().showLogin = nullptr;
    Seams().showLiveRooms = [live](CFrameWindow&, LiveRoomChoice& choice) {
        choice.rtmpPush = live;
        choice.imGroupId = "bench";
        return 1;
    };

    EventGap gap;
    int exitCode = 0;
    {
        CFrameWindow window;
        if (!window.Create(nullptr, QStringLiteral("Tidra"))) {
            std::fprintf(stderr, "window_bench: %s\n", window.SkinError().toUtf8().constData());
            return 1;
        }
        if (!RunUntil([] { return App && App->IsRunning(); }, 30)) {
            std::fprintf(stderr, "window_bench: the preview did not start\n");
            return 1;
        }
        window.SendNotify(window.FindControl(QStringLiteral("startplay")),
                          QString::fromLatin1(notify::kClick));
        if (window.GetMode() != CFrameWindow::kModeNetworkLive || !App->IsRunning()) {
            std::fprintf(stderr, "window_bench: the live session did not start\n");
            return 1;
        }
        QElapsedTimer liveClock;
        liveClock.start();
        gap.Count(true);
        bool ended =
            RunUntil([&] { return window.GetMode() != CFrameWindow::kModeNetworkLive; }, seconds);
        gap.Count(false);
        double liveSeconds = double(liveClock.elapsed()) / 1000.0;
        if (ended) {
            std::fprintf(stderr, "window_bench: the live output failed after %.1f s\n",
                         liveSeconds);
            exitCode = 2;
        }
        StreamStatistics s = App->GetStreamStatistics();
        window.SendNotify(window.FindControl(QStringLiteral("stopplay")),
                          QString::fromLatin1(notify::kClick));
        std::printf("tidra-session: %.1f s, %u frames rendered (%u lagged), %u encoded, %u "
                    "dropped, %llu bytes sent\n",
                    double(s.elapsedMs) / 1000.0, s.framesRendered, s.framesLagged, s.framesEncoded,
                    s.droppedFrames, (unsigned long long)s.bytesSent);
        std::printf("window.live_s %.1f\n", liveSeconds);
        std::printf("window.longest_event_gap_ms %.1f\n", gap.LongestMs());
        std::printf("window.longest_engine_call_ms %.1f\n", window.LongestEngineCallMs());
        std::printf("window.longest_meter_gap_ms %.1f\n", window.LongestTickGapMs());
        std::fflush(stdout);
        window.Close(0);
    }
    SetClientContext(nullptr);
    CloseSettings();
    return exitCode;
}
