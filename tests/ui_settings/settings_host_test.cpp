// The settings window as a host meets it on a real X server (xcb), with mouse and keys
// through XTest: logged in from the login window, open from the main window, every page
// on screen (screenshots in build/screenshots/), values changed and saved into the
// profile file, the log-off back to the login window, and the next session (a local
// recording) made with the saved values, read back with ffprobe. Cancelling leaves the
// file as it was.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "base/log.h"
#include "im/dmsim_server.h"
#include "net/client_context.h"
#include "net_test_support.h"
#include "noise.h"
#include "session_support.h"
#include "settings_fixture.h"
#include "ui/controls.h"
#include "ui/frame_window.h"
#include "ui/lives_wnd.h"
#include "ui/login_wnd.h"
#include "ui/message_box.h"
#include "ui/window_seams.h"
#include "ui_test_app.h"
#include "x_host.h"

namespace {

// Steps run one after another from a timer on the UI thread, so they go on while a window
// runs its modal loop. A step returns true when it is done; it is asked again otherwise.
class Script {
public:
    using Step = std::function<bool()>;
    void Add(std::string what, Step step) { steps.push_back({std::move(what), std::move(step)}); }
    bool Done() const { return steps.empty(); }
    // Empty while the script went as planned; else the step it was stuck at.
    const std::string& StuckAt() const { return stuckAt; }
    // Past the deadline the script stops and closes whatever dialog is still up, so that
    // every modal loop unwinds and the test can report instead of hanging.
    void Start(double seconds) {
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, [this, seconds] {
            if (bInStep)
                return;
            if (!steps.empty() && clock.elapsed() > qint64(seconds * 1000)) {
                stuckAt = steps.front().first;
                steps.clear();
            }
            if (!stuckAt.empty()) {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* w = qobject_cast<WindowImplBase*>(top);
                        w && w->isVisible() && w->isModal())
                        w->Close(0);
                return;
            }
            if (steps.empty())
                return;
            bInStep = true;
            if (steps.front().second())
                steps.pop_front();
            bInStep = false;
        });
        timer.start(40);
    }
    void Stop() {
        timer.stop();
        steps.clear();
    }

private:
    std::deque<std::pair<std::string, Step>> steps;
    QTimer timer;
    QElapsedTimer clock;
    std::string stuckAt;
    bool bInStep = false;
};

template <typename W> W* VisibleWindow() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = qobject_cast<W*>(top);
            w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed())
            return w;
    return nullptr;
}

// The recordings are named by date with an upper-case extension.
std::string Newest(const std::string& folder, const std::string& extension) {
    std::string best;
    std::filesystem::file_time_type bestTime{};
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().extension() == extension && (best.empty() || e.last_write_time() > bestTime)) {
            best = e.path().string();
            bestTime = e.last_write_time();
        }
    return best;
}

class SettingsHostTest : public SettingsTest {
protected:
    void SetUp() override {
        if (!TestApp(true))
            GTEST_SKIP() << "needs the Xvfb of scripts/with-services";
        SettingsTest::SetUp();
        InitXT("", "DebugAlloc");
        ASSERT_TRUE(xhost.Ok()) << "no XTest on " << std::getenv("DISPLAY");
        savedSeams = Seams();
        // The main window reaches the login window through its seam, which the program
        // fills where the login window is wired in; here it is filled the same way.
        if (!Seams().showLogin)
            Seams().showLogin = [](CFrameWindow& frame) {
                CLoginWnd login;
                if (!login.Create(&frame, QString(), ws::kPopup, 0))
                    return -1;
                login.CenterWindow();
                return login.ShowModal();
            };
    }
    void TearDown() override {
        script.Stop();
        main.reset();
        Seams() = savedSeams;
        SettingsTest::TearDown();
    }

    // Steps that wait for a window, then act on one of its controls.
    template <typename W> void ClickIn(const std::string& what, const char* control) {
        script.Add(what, [this, control] {
            W* w = VisibleWindow<W>();
            if (!w)
                return false;
            QWidget* c = w->FindControl(QString::fromLatin1(control));
            if (!c || !c->isVisible())
                return false;
            xhost.Click(c);
            return true;
        });
    }
    template <typename W>
    void TypeIn(const std::string& what, const char* control, std::string text) {
        script.Add(what, [this, control, text] {
            W* w = VisibleWindow<W>();
            QWidget* c = w ? w->FindControl(QString::fromLatin1(control)) : nullptr;
            if (!c || !c->isVisible())
                return false;
            xhost.ReplaceText(c, text);
            return true;
        });
        // Until the widget holds what was typed: the keys are on their way through the server.
        script.Add(what + " (arrived)", [control, text] {
            W* w = VisibleWindow<W>();
            auto* e =
                w ? w->template FindControl<QLineEdit>(QString::fromLatin1(control)) : nullptr;
            return e && e->text().toStdString() == text;
        });
    }
    // Opens a settings box with the mouse and picks one of its items with the mouse.
    void PickItem(const char* control, int item) {
        ClickIn<CSystemSettingWnd>(std::string("open ") + control, control);
        script.Add(std::string("pick item of ") + control, [this, control, item] {
            auto* w = VisibleWindow<CSystemSettingWnd>();
            auto* box = w ? w->FindControl<QComboBox>(QString::fromLatin1(control)) : nullptr;
            if (!box || !box->view()->isVisible())
                return false;
            QRect r = box->view()->visualRect(box->model()->index(item, 0));
            xhost.ClickAt(box->view()->viewport(), r.center().x(), r.center().y());
            return true;
        });
        script.Add(std::string("item picked in ") + control, [control, item] {
            auto* w = VisibleWindow<CSystemSettingWnd>();
            auto* box = w ? w->FindControl<QComboBox>(QString::fromLatin1(control)) : nullptr;
            return box && box->currentIndex() == item && !box->view()->isVisible();
        });
    }
    void ShowPage(const char* option, int page, const std::string& shot) {
        ClickIn<CSystemSettingWnd>(std::string("page ") + option, option);
        script.Add(std::string("page shown: ") + option, [page] {
            auto* w = VisibleWindow<CSystemSettingWnd>();
            auto* tab = w ? w->FindControl<QStackedWidget>(QStringLiteral("setting_tab")) : nullptr;
            return tab && tab->currentIndex() == page;
        });
        Settle();
        script.Add("screenshot " + shot, [this, shot] {
            auto* w = VisibleWindow<CSystemSettingWnd>();
            EXPECT_TRUE(w && xhost.Screenshot(w, ScreenshotPath(shot))) << shot;
            return true;
        });
    }
    // A few timer rounds for painting to reach the server; nothing is measured by it.
    void Settle(int rounds = 8) {
        auto left = std::make_shared<int>(rounds);
        script.Add("settle", [left] { return --*left <= 0; });
    }
    // Shows the main window and runs the script. The main window opens the login window
    // modally from its first show, so the script's timer must run before it.
    void Run(double seconds) {
        script.Start(seconds);
        QTimer::singleShot(0, main.get(), [this] { main->show(); });
        PumpUntil([this] { return script.Done() && !QApplication::activeModalWidget(); },
                  seconds + 30);
        EXPECT_EQ(script.StuckAt(), "") << "the host's path stopped at this step";
        script.Stop();
    }

    XHost xhost;
    Script script;
    WindowSeams savedSeams;
    std::unique_ptr<CFrameWindow> main;
};

// What the host sets in one round, and what the recording made afterwards must show.
struct Round {
    const char* fps;
    const char* videoKbps;
    const char* videoBuffer;
    int codecItem, audioItem, downscaleItem;
    // expected
    int width, height;
    const char* codec;
    int audioKbps;
    std::vector<const char*> profileLines;
};

// The recording as ffprobe reads it, against the values of a round. The video bit rate is
// the profile's CBR target: x264 fills up to it, so it holds within 15 %; the audio
// encoders' rates within 3 % (MP3) and 20 % (AAC). The frames are stamped with the time they were
// drawn at, so a machine too busy to draw every frame records fewer (the average rate falls below
// the setting) but never more: the session started at the rate is shown by x264's key-frame
// interval (five seconds of frames) and by an average no higher than the rate.
void CheckRecordingOfRound(const std::string& file, const Round& r) {
    SCOPED_TRACE(file);
    nlohmann::json probe = Probe(file);
    const nlohmann::json* video = StreamOf(probe, "video");
    const nlohmann::json* audio = StreamOf(probe, "audio");
    ASSERT_TRUE(video && audio) << probe.dump();
    EXPECT_EQ((*video)["width"], r.width);
    EXPECT_EQ((*video)["height"], r.height);
    std::string rate = (*video)["avg_frame_rate"];
    double fps =
        std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
    EXPECT_LE(fps, std::stod(r.fps) + 0.5) << rate;
    double videoKbps = std::stod(std::string((*video)["bit_rate"])) / 1000.0;
    EXPECT_NEAR(videoKbps, std::stod(r.videoKbps), 0.15 * std::stod(r.videoKbps));
    EXPECT_EQ((*audio)["codec_name"], r.codec);
    double audioKbps = std::stod(std::string((*audio)["bit_rate"])) / 1000.0;
    // MP3 is constant; libavcodec's AAC only averages its target, loosely for a pure tone
    // behind a silent start (seen 92-112 kb/s for 96 on loaded machines). Within 20 % it is
    // still told apart from the default 128.
    EXPECT_NEAR(audioKbps, r.audioKbps,
                (std::string_view(r.codec) == "mp3" ? 0.03 : 0.20) * r.audioKbps);
    std::string options = X264Options(file);
    EXPECT_NE(options.find(std::string(" vbv_bufsize=") + r.videoBuffer + " "), std::string::npos)
        << options;
    EXPECT_NE(options.find(" keyint=" + std::to_string(5 * std::stoi(r.fps)) + " "),
              std::string::npos)
        << options;
    std::printf("recording %s: %dx%d, %.2f frames/s on average (set to %s), video %.0f kb/s, %s "
                "%.0f kb/s\n",
                file.c_str(), int((*video)["width"]), int((*video)["height"]), fps, r.fps,
                videoKbps, std::string((*audio)["codec_name"]).c_str(), audioKbps);
}

TEST_F(SettingsHostTest, SavedValuesReachTheFileAndTheNextRecordingCancelChangesNothing) {
    if (!StartSimulator())
        GTEST_SKIP() << "the platform simulator did not start: " << sim->Output();
    // CBR, so that the recorded rate shows the target rather than how little a still
    // desktop needs.
    UseProfile("[Video]\nFPS=30\nDownscale=1.5\n[Video Encoding]\nMaxBitrate=1000\nUseCBR=1\n"
               "[Audio Encoding]\nCodec=AAC\nBitrate=96\n[Publish]\nSavePath=" +
               home->Path() + "save\n");
    std::filesystem::create_directories(home->Path() + "save");
    // The scene shows a corner of the screen where noise runs, below the main window (which
    // is centred), so nothing the host clicks lies over it; the sound is noise too.
    WriteFileBytes(home->Path() + "scenes.xconfig",
                   "scenes : {\nScene1 : { class : Scene sources : {\n"
                   "noise : { class : DesktopImageSource data : { captureType : 0 captureX : 0 "
                   "captureY : 930 captureCX : 320 captureCY : 150 captureMouse : 0 } x : 0 y : 0 "
                   "cx : 1920 cy : 1080 }\n} }\nScene2 : { class : Scene sources : { } }\n}\n");
    NoiseScreen noise(0, 930, 320, 150);
    ASSERT_TRUE(noise.Ok()) << "cannot show the noise window";
    NoiseSound sound(120);
    ASSERT_TRUE(sound.Ok()) << "cannot play noise with pacat";
    main = std::make_unique<CFrameWindow>(QStringLiteral("main.xml"));
    ASSERT_TRUE(main->Create(nullptr, QStringLiteral("Tidra"), ws::kVisible, 0))
        << main->SkinError().toStdString();
    main->CenterWindow();

    // The program opens the login window at its start; the host logs in.
    TypeIn<CLoginWnd>("mobile", "loginuseredit", kDemoMobile);
    TypeIn<CLoginWnd>("password", "loginpassedit", kDemoPassword);
    ClickIn<CLoginWnd>("log in", "loginbtn");
    script.Add("logged in", [this] {
        return client->LoggedIn() == 1 && !VisibleWindow<CLoginWnd>() &&
               VisibleWindow<CFrameWindow>();
    });

    // Every page, as the host sees it.
    ClickIn<CFrameWindow>("open the settings", "main_settingbtn");
    const char* options[] = {"encodeopt", "playopt", "audioopt", "systemopt", "baseopt"};
    const char* shots[] = {"settings-encoding", "settings-video", "settings-audio",
                           "settings-system", "settings-account"};
    for (int page : {4, 0, 1, 2, 3})
        ShowPage(options[page], page, shots[page]);
    ClickIn<CSystemSettingWnd>("close after the screenshots", "closebtn");

    // The Xvfb screen is 1920x1080; saving sets the base size to it.
    const Round rounds[] = {
        {"25",
         "600",
         "1500",
         1,
         3,
         4,
         640,
         360,
         "mp3",
         128,
         {"FPS=25", "Downscale=3", "MaxBitrate=600", "BufferSize=1500", "Codec=MP3", "Bitrate=128",
          "BaseWidth=1920", "BaseHeight=1080"}},
        {"30",
         "1000",
         "1000",
         0,
         2,
         1,
         1280,
         720,
         "aac",
         96,
         {"FPS=30", "Downscale=1.5", "MaxBitrate=1000", "BufferSize=1000", "Codec=AAC",
          "Bitrate=96"}},
    };
    std::vector<std::string> saved(std::size(rounds)), recordings(std::size(rounds));
    for (size_t i = 0; i < std::size(rounds); ++i) {
        const Round& r = rounds[i];
        // New values by mouse and keyboard, then "savebtn".
        ClickIn<CFrameWindow>("open the settings", "main_settingbtn");
        ClickIn<CSystemSettingWnd>("encoding page", "encodeopt");
        TypeIn<CSystemSettingWnd>("video bit rate", "maxVideoSpeededit", r.videoKbps);
        TypeIn<CSystemSettingWnd>("video buffer", "maxVideoBufferedit", r.videoBuffer);
        PickItem("audiocodebox", r.codecItem);
        PickItem("audiolevelbox", r.audioItem);
        ClickIn<CSystemSettingWnd>("video page", "playopt");
        TypeIn<CSystemSettingWnd>("frame rate", "fpsedit", r.fps);
        PickItem("medialevelbox", r.downscaleItem);
        ClickIn<CSystemSettingWnd>("save", "savebtn");
        script.Add("settings closed", [this, &saved, i] {
            if (VisibleWindow<CSystemSettingWnd>())
                return false;
            saved[i] = ProfileText();
            return true;
        });
        if (i == 0) {
            // Log-off from the settings window: confirmed, the login window comes back; the
            // host closes it and goes on without an account, so the next start records.
            ClickIn<CFrameWindow>("open the settings to log off", "main_settingbtn");
            ClickIn<CSystemSettingWnd>("log off", "logoffbtn");
            ClickIn<CMessageBoxWnd>("confirm the log-off", "okbtn");
            script.Add("login window back", [this] {
                return client->LoggedIn() == 0 && VisibleWindow<CLoginWnd>() != nullptr;
            });
            ClickIn<CLoginWnd>("close the login window", "closebtn");
        }
        // The next session: a local recording, started and stopped with the main window's
        // buttons.
        ClickIn<CFrameWindow>("start", "startplay");
        ClickIn<CMessageBoxWnd>("agree to record locally", "okbtn");
        script.Add("recording for ten seconds", [this] {
            auto* time = main->FindControl(QStringLiteral("timelab"));
            return time && GetText(time) >= QStringLiteral("00:00:10");
        });
        ClickIn<CFrameWindow>("stop", "stopplay");
        script.Add("stopped", [this, &recordings, i] {
            if (main->FindControl(QStringLiteral("stopplay"))->isVisible())
                return false;
            recordings[i] = Newest(home->Path() + "save", ".MP4");
            return true;
        });
    }

    // Cancel: a change typed, then the close button.
    std::string beforeCancel;
    script.Add("profile before cancelling", [this, &beforeCancel] {
        beforeCancel = ProfileText();
        return true;
    });
    ClickIn<CFrameWindow>("open the settings to cancel", "main_settingbtn");
    ClickIn<CSystemSettingWnd>("video page", "playopt");
    TypeIn<CSystemSettingWnd>("frame rate", "fpsedit", "40");
    ClickIn<CSystemSettingWnd>("cancel", "closebtn");
    script.Add("settings closed without saving",
               [] { return !VisibleWindow<CSystemSettingWnd>(); });

    Run(300);

    for (size_t i = 0; i < std::size(rounds); ++i) {
        SCOPED_TRACE("round " + std::to_string(i + 1));
        for (const char* line : rounds[i].profileLines)
            EXPECT_NE(saved[i].find(std::string(line) + "\n"), std::string::npos) << line << " in\n"
                                                                                  << saved[i];
        ASSERT_FALSE(recordings[i].empty()) << "no recording in " << home->Path() << "save";
        CheckRecordingOfRound(recordings[i], rounds[i]);
    }
    EXPECT_NE(recordings[0], recordings[1]);
    EXPECT_FALSE(beforeCancel.empty());
    EXPECT_EQ(ProfileText(), beforeCancel);
}

// Log-off while live: the host goes live in a room of the platform simulator (to the
// local nginx-rtmp, chat on the local broker), a viewer pulls the stream, and the host logs
// off from the settings window. The stream ends for the viewer by itself and what it
// received plays; the chat connection is closed; the login window opens.
TEST_F(SettingsHostTest, LoggingOffWhileLiveEndsTheStreamLeavesTheChatAndOpensTheLogin) {
    const char* rtmp = std::getenv("TIDRA_RTMP_URL");
    const char* mqtt = std::getenv("TIDRA_MQTT_URL");
    if (!rtmp || !mqtt)
        GTEST_SKIP() << "needs the nginx-rtmp and mosquitto of scripts/with-services";
    if (!StartSimulator({"--push", rtmp, "--chat", mqtt}))
        GTEST_SKIP() << "the platform simulator did not start: " << sim->Output();
    home->SetSetting(kListenAddrKey, mqtt);
    UseProfile("[Video]\nFPS=15\nDownscale=3.0\n");
    main = std::make_unique<CFrameWindow>(QStringLiteral("main.xml"));
    ASSERT_TRUE(main->Create(nullptr, QStringLiteral("Tidra"), ws::kVisible, 0))
        << main->SkinError().toStdString();
    main->CenterWindow();

    TypeIn<CLoginWnd>("mobile", "loginuseredit", kDemoMobile);
    TypeIn<CLoginWnd>("password", "loginpassedit", kDemoPassword);
    ClickIn<CLoginWnd>("log in", "loginbtn");
    script.Add("logged in",
               [this] { return client->LoggedIn() == 1 && !VisibleWindow<CLoginWnd>(); });
    ClickIn<CFrameWindow>("start", "startplay");
    script.Add("rooms listed", [] {
        CLivesWnd* rooms = VisibleWindow<CLivesWnd>();
        return rooms && rooms->Listed();
    });
    ClickIn<CLivesWnd>("go live in the first room", "savebtn");
    script.Add("live", [this] {
        return main->FindControl(QStringLiteral("stopplay"))->isVisible() &&
               !client->RtmpPush().empty();
    });
    // The chat login runs on the chat client's worker and ends a moment after the start.
    script.Add("in the chat group", [this] { return main->Messaging().IsConnected(); });

    // A viewer pulls the stream until it ends; a bound keeps a stream that never ends from
    // stalling the suite. The publisher connects a moment after the session starts, and a
    // play request that comes first is refused, so the viewer asks again until it gets in.
    const std::string pulled = home->Path() + "pulled.flv";
    ProcessResult pull;
    std::thread viewer;
    std::atomic<bool> bGiveUp{false};
    script.Add("viewer started", [&] {
        viewer = std::thread([&pull, &pulled, &bGiveUp, url = client->RtmpPush()] {
            for (int attempt = 0; attempt < 20 && !bGiveUp; ++attempt) {
                pull = RunProcess({"ffmpeg", "-v", "error", "-rw_timeout", "10000000", "-i", url,
                                   "-c", "copy", "-f", "flv", pulled},
                                  {}, 120);
                if (std::filesystem::exists(pulled))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
        return true;
    });
    script.Add("viewer receiving", [&] {
        std::error_code ec;
        auto size = std::filesystem::file_size(pulled, ec);
        return !ec && size > 20000;
    });

    ClickIn<CFrameWindow>("open the settings", "main_settingbtn");
    ClickIn<CSystemSettingWnd>("log off", "logoffbtn");
    ClickIn<CMessageBoxWnd>("confirm the log-off", "okbtn");
    bool bChatAfter = true, bLiveAfter = true;
    script.Add("login window open", [&] {
        if (!VisibleWindow<CLoginWnd>())
            return false;
        bChatAfter = main->Messaging().IsConnected();
        bLiveAfter = main->FindControl(QStringLiteral("stopplay"))->isVisible();
        return true;
    });
    Settle();
    script.Add("screenshot", [this] {
        EXPECT_TRUE(
            xhost.Screenshot(VisibleWindow<CLoginWnd>(), ScreenshotPath("settings-logoff-login")));
        return true;
    });
    ClickIn<CLoginWnd>("close the login window", "closebtn");

    Run(240);
    bGiveUp = true;
    if (viewer.joinable())
        viewer.join();

    EXPECT_FALSE(bChatAfter) << "the chat connection outlived the log-off";
    EXPECT_FALSE(bLiveAfter) << "still live after the log-off";
    EXPECT_EQ(client->LoggedIn(), 0);
    EXPECT_FALSE(pull.bTimedOut) << "the pulled stream did not end: " << pull.All();
    EXPECT_EQ(pull.exitCode, 0) << pull.All();
    std::string warnings;
    nlohmann::json probe = Probe(pulled, &warnings);
    const nlohmann::json* video = StreamOf(probe, "video");
    ASSERT_TRUE(video && StreamOf(probe, "audio")) << probe.dump() << warnings;
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_GT(DecodeVideoRGB(pulled, (*video)["width"], (*video)["height"]).size(), 10u);
}

} // namespace
