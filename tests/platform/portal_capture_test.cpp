// The ScreenCast portal and PipeWire capture against the headless Wayland session of the
// test services (sway, PipeWire, the wlroots portal backend, xdg-desktop-portal).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/log.h"
#include "platform/portal_capture.h"
#include "wayland_session.h"

namespace {

using State = PortalCapture::State;

class PortalCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDebugOutput(true); // the capture's log lines say why a request failed
        session = WaylandSession::Find();
        if (!session)
            GTEST_SKIP() << "no Wayland session (run under scripts/with-services)";
        pattern = std::make_unique<PatternWindow>(*session);
        ASSERT_TRUE(pattern->Started());
    }

    CastRequest Request() const {
        CastRequest request;
        request.busAddress = session->bus;
        return request;
    }

    // Waits for a picture that shows the test picture, and gives its PSNR (0: none came).
    static double NextPatternPsnr(PortalCapture& capture, uint32_t* number = nullptr) {
        double psnr = 0;
        WaitUntil([&] {
            VideoFrame frame;
            if (!capture.AcquireFrame(frame))
                return false;
            EXPECT_EQ(frame.width, test_pattern::kWidth);
            EXPECT_EQ(frame.height, test_pattern::kHeight);
            EXPECT_EQ(frame.layout, FrameLayout::Bgrx);
            const uint32_t n = test_pattern::ReadNumber([&](int x, int y) {
                return reinterpret_cast<const uint32_t*>(frame.data + size_t(y) * frame.stride)[x];
            });
            // The window may not be up yet: black (number 0) or a blank first frame.
            if (n == 0) {
                capture.ReleaseFrame();
                return false;
            }
            psnr = PatternPsnr(frame.data, frame.width, frame.height, frame.stride, n);
            if (number)
                *number = n;
            capture.ReleaseFrame();
            return true;
        });
        return psnr;
    }

    std::optional<WaylandSession> session;
    std::unique_ptr<PatternWindow> pattern;
};

TEST_F(PortalCaptureTest, StreamsTheScreenAsShown) {
    PortalCapture capture(Request());
    ASSERT_TRUE(WaitUntil([&] { return capture.GetState() != State::Starting; }));
    ASSERT_EQ(capture.GetState(), State::Running);
    EXPECT_FALSE(capture.WindowOffered()); // the wlroots backend casts monitors only
    EXPECT_TRUE(capture.CursorEmbedded());
    EXPECT_FALSE(capture.CursorMetadata()); // drawn into the pictures, not beside them
    int x = -1, y = -1;
    capture.Origin(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Several pictures in a row, each matching the picture whose number it shows: the
    // stream moves with the screen and no picture is torn or shifted.
    uint32_t first = 0, last = 0;
    EXPECT_GT(NextPatternPsnr(capture, &first), 40.0);
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(NextPatternPsnr(capture, &last), 40.0);
    EXPECT_GT(last, first);
    EXPECT_FALSE(capture.RestoreToken().empty());
}

TEST_F(PortalCaptureTest, RestoreTokenStartsWithoutAskingAgain) {
    std::string token;
    const int asked = session->ChooserRuns();
    {
        PortalCapture capture(Request());
        ASSERT_TRUE(WaitUntil([&] { return capture.GetState() != State::Starting; }));
        ASSERT_EQ(capture.GetState(), State::Running);
        token = capture.RestoreToken();
        ASSERT_FALSE(token.empty());
    }
    EXPECT_EQ(session->ChooserRuns(), asked + 1);
    CastRequest again = Request();
    again.restoreToken = token;
    PortalCapture capture(again);
    ASSERT_TRUE(WaitUntil([&] { return capture.GetState() != State::Starting; }));
    ASSERT_EQ(capture.GetState(), State::Running);
    EXPECT_EQ(session->ChooserRuns(), asked + 1) << "the restored session asked again";
    EXPECT_GT(NextPatternPsnr(capture), 40.0);
    EXPECT_FALSE(capture.RestoreToken().empty());
}

TEST_F(PortalCaptureTest, NoPortalIsReportedNotFatal) {
    struct Case {
        const char* what;
        std::string bus;
        std::string portal;
    };
    const Case cases[] = {
        {"no bus", "unix:path=" + session->runtimeDir + "/no-such-bus", ""},
        {"no portal on the bus", session->bus, "org.freedesktop.portal.NoSuchDesktop"},
    };
    for (const Case& c : cases) {
        CastRequest request = Request();
        request.busAddress = c.bus;
        if (!c.portal.empty())
            request.portalName = c.portal;
        PortalCapture capture(request);
        EXPECT_TRUE(WaitUntil([&] { return capture.GetState() != State::Starting; })) << c.what;
        EXPECT_EQ(capture.GetState(), State::NoPortal) << c.what;
        VideoFrame frame;
        EXPECT_FALSE(capture.AcquireFrame(frame)) << c.what;
    }
}

TEST_F(PortalCaptureTest, StreamRemovedByTheDesktopEndsTheCapture) {
    PortalCapture capture(Request());
    ASSERT_TRUE(WaitUntil([&] { return capture.GetState() != State::Starting; }));
    ASSERT_EQ(capture.GetState(), State::Running);
    EXPECT_GT(NextPatternPsnr(capture), 40.0);
    // What the desktop does when the host stops sharing: the producer's node goes away.
    ASSERT_EQ(session->Run({"pw-cli", "destroy", std::to_string(capture.NodeId())}), 0);
    EXPECT_TRUE(WaitUntil([&] { return capture.GetState() == State::Ended; }));
    VideoFrame frame;
    while (capture.AcquireFrame(frame)) // what was still on its way, then nothing
        capture.ReleaseFrame();
}

TEST_F(PortalCaptureTest, DestroyedWhileStarting) {
    // Gone before the portal answered: the portal thread stops and nothing is left behind.
    for (int i = 0; i < 3; ++i)
        PortalCapture capture(Request());
}

} // namespace

namespace {

// The environment variables of one case, set for its length and put back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name))
            saved = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name;
    std::optional<std::string> saved;
};

TEST(CaptureBackendChoice, WaylandSessionsUseThePortalUnlessTheSettingSaysOtherwise) {
    struct Case {
        const char* setting;
        const char* sessionType;
        const char* waylandDisplay;
        const char* display; // ":59999" has no server
        CaptureBackend expected;
    };
    const Case cases[] = {
        {"auto", "wayland", "wayland-0", nullptr, CaptureBackend::Portal},
        {"auto", "wayland", nullptr, nullptr, CaptureBackend::Portal},
        {"auto", nullptr, "wayland-0", ":59999", CaptureBackend::Portal},
        {"auto", nullptr, "wayland-0", nullptr, CaptureBackend::Portal},
        {"auto", "x11", nullptr, ":0", CaptureBackend::X11},
        {"auto", nullptr, nullptr, nullptr, CaptureBackend::X11},
        {"", "tty", nullptr, ":59999", CaptureBackend::X11},
        {"x11", "wayland", "wayland-0", nullptr, CaptureBackend::X11},
        {"portal", "x11", nullptr, ":0", CaptureBackend::Portal},
    };
    for (const Case& c : cases) {
        ScopedEnv type("XDG_SESSION_TYPE", c.sessionType);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.waylandDisplay);
        ScopedEnv display("DISPLAY", c.display);
        EXPECT_EQ(ChooseCaptureBackend(c.setting), c.expected)
            << c.setting << " " << (c.sessionType ? c.sessionType : "-") << " "
            << (c.waylandDisplay ? c.waylandDisplay : "-");
    }
}

} // namespace

namespace {

TEST(CursorModeChoice, ThePortalDrawsThePointerWhereItCanElseItComesBeside) {
    constexpr uint32_t kHidden = uint32_t(CastCursor::Hidden),
                       kEmbedded = uint32_t(CastCursor::Embedded),
                       kMetadata = uint32_t(CastCursor::Metadata);
    struct Case {
        bool bWanted;
        uint32_t version;
        uint32_t available;
        CastCursor expected;
    };
    const Case cases[] = {
        {true, 4, kHidden | kEmbedded | kMetadata, CastCursor::Embedded}, // GNOME, KDE
        {true, 4, kHidden | kEmbedded, CastCursor::Embedded},             // wlroots
        {true, 4, kHidden | kMetadata, CastCursor::Metadata},
        {true, 4, kHidden, CastCursor::Hidden},
        {true, 4, 0, CastCursor::Hidden},
        {false, 4, kHidden | kEmbedded | kMetadata, CastCursor::Hidden},
        // Version 1 knows no cursor modes: whatever it lists, none is asked for.
        {true, 1, kEmbedded | kMetadata, CastCursor::Hidden},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseCursorMode(c.bWanted, c.version, c.available), c.expected)
            << c.bWanted << " v" << c.version << " modes " << c.available;
}

} // namespace
