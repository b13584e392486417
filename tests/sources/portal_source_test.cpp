// The desktop source capturing through the ScreenCast portal, with the real engine and GL,
// in the headless Wayland session of the test services.
#include <cstdlib>

#include "app/settings.h"
#include "base/locale_lookup.h"
#include "source_fixture.h"
#include "sources/desktop_image_source.h"
#include "wayland_session.h"

namespace {

constexpr Rgba kBlack{0, 0, 0, 255};

class PortalSourceTest : public SourceTest {
protected:
    void SetUp() override {
        SourceTest::SetUp();
        session = WaylandSession::Find();
        if (!session)
            GTEST_SKIP() << "no Wayland session (run under scripts/with-services)";
        // The source asks the portal on the session bus, as in a desktop session.
        setenv("DBUS_SESSION_BUS_ADDRESS", session->bus.c_str(), 1);
        AppConfig().SetString("Video", "CaptureBackend", "portal");
        pattern = std::make_unique<PatternWindow>(*session);
        ASSERT_TRUE(pattern->Started());
        data.SetInt("captureMouse", 0);
    }
    void TearDown() override {
        source.reset();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        SourceTest::TearDown();
    }
    DesktopImageSource* Make(int x, int y, int cx, int cy) {
        data.SetInt("captureX", x);
        data.SetInt("captureY", y);
        data.SetInt("captureCX", cx);
        data.SetInt("captureCY", cy);
        source = Create("DesktopImageSource");
        return dynamic_cast<DesktopImageSource*>(source.get());
    }
    // The source's picture drawn at its size, read back as 0xAARRGGBB.
    std::vector<uint32_t> Show() {
        const Vect2 size = source->GetSize();
        Texture* target = BeginTarget(uint32_t(size.x), uint32_t(size.y), 0xFF00FF00);
        source->Render(Vect2(0, 0), size);
        std::vector<uint32_t> argb;
        for (const Rgba& p : ReadBack(target))
            argb.push_back(uint32_t(p.a) << 24 | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b);
        return argb;
    }
    // Runs frames until the picture shown is not all black (the first picture came).
    bool WaitForPicture(std::vector<uint32_t>& shown) {
        return WaitUntil([&] {
            source->Preprocess();
            shown = Show();
            for (uint32_t p : shown)
                if ((p & 0xFFFFFF) != 0)
                    return true;
            return false;
        });
    }
    String NoticeText() const { return TopStatusText(); }

    std::optional<WaylandSession> session;
    std::unique_ptr<PatternWindow> pattern;
    std::unique_ptr<ImageSource> source;
};

TEST_F(PortalSourceTest, RectangleIsCutFromTheMonitorStream) {
    struct Case {
        const char* what;
        int x, y, cx, cy;
    };
    const Case cases[] = {
        {"the whole monitor", 0, 0, 1920, 1080},
        {"a region inside", 100, 200, 640, 360},
        {"a region over the bottom-right edge", 1800, 1000, 200, 100},
    };
    for (const Case& c : cases) {
        DesktopImageSource* desktop = Make(c.x, c.y, c.cx, c.cy);
        ASSERT_NE(desktop, nullptr);
        std::vector<uint32_t> shown;
        ASSERT_TRUE(WaitForPicture(shown)) << c.what;
        int wrong = 0, outsideNotBlack = 0;
        for (int y = 0; y < c.cy; ++y)
            for (int x = 0; x < c.cx; ++x) {
                const uint32_t p = shown[size_t(y) * c.cx + x];
                const int sx = c.x + x, sy = c.y + y;
                if (sx >= test_pattern::kWidth || sy >= test_pattern::kHeight)
                    outsideNotBlack += p != 0xFF000000u;
                else
                    wrong += !test_pattern::FitsSomePicture(sx, sy, p);
            }
        EXPECT_EQ(wrong, 0) << c.what;
        EXPECT_EQ(outsideNotBlack, 0) << c.what;
        EXPECT_EQ(desktop->NoticeId(), 0u) << c.what;
        source.reset();
    }
}

TEST_F(PortalSourceTest, RestoreTokenIsKeptWithTheSettings) {
    const int asked = session->ChooserRuns();
    Make(0, 0, 64, 64);
    std::vector<uint32_t> shown;
    ASSERT_TRUE(WaitForPicture(shown));
    const std::string token = data.GetString("portalRestoreToken");
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(session->ChooserRuns(), asked + 1);
    source.reset();
    // The next session (a new source from the same settings) starts without asking.
    Make(0, 0, 64, 64);
    ASSERT_TRUE(WaitForPicture(shown));
    EXPECT_EQ(session->ChooserRuns(), asked + 1);
    EXPECT_FALSE(data.GetString("portalRestoreToken").empty());
}

TEST_F(PortalSourceTest, NoPortalShowsBlackAndTheNotice) {
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + session->runtimeDir + "/no-bus").c_str(), 1);
    DesktopImageSource* desktop = Make(0, 0, 32, 32);
    ASSERT_TRUE(WaitUntil([&] {
        desktop->Preprocess();
        return desktop->NoticeId() != 0;
    }));
    EXPECT_EQ(NoticeText(), Str("Sources.SoftwareCaptureSource.PortalMissing"));
    for (int i = 0; i < 3; ++i)
        source->Preprocess();
    EXPECT_EQ(api->adds, 1); // one notice however many frames pass
    const auto shown = Show();
    EXPECT_EQ(FromArgb(shown[0]), kBlack);
    EXPECT_EQ(FromArgb(shown.back()), kBlack);
}

TEST_F(PortalSourceTest, StreamStoppedByTheDesktopShowsBlackAndTheNotice) {
    DesktopImageSource* desktop = Make(0, 0, 1920, 1080);
    std::vector<uint32_t> shown;
    ASSERT_TRUE(WaitForPicture(shown));
    const uint32_t node = desktop->PortalNodeId();
    ASSERT_NE(node, 0u);
    ASSERT_EQ(session->Run({"pw-cli", "destroy", std::to_string(node)}), 0);
    ASSERT_TRUE(WaitUntil([&] {
        desktop->Preprocess();
        return desktop->NoticeId() != 0;
    }));
    EXPECT_EQ(NoticeText(), Str("Sources.SoftwareCaptureSource.PortalEnded"));
    // The source goes on drawing, black.
    source->Preprocess();
    shown = Show();
    EXPECT_EQ(FromArgb(shown[0]), kBlack);
    EXPECT_EQ(FromArgb(shown[size_t(540) * 1920 + 960]), kBlack);
}

TEST_F(PortalSourceTest, WindowCaptureSaysTheTitleSelectsNothing) {
    data.SetInt("captureType", 1);
    data.SetString("window", "Some title");
    data.SetString("windowClass", "SomeClass");
    DesktopImageSource* desktop = Make(0, 0, 64, 64);
    std::vector<uint32_t> shown;
    // The wlroots portal offers monitors only, so the monitor is what comes.
    ASSERT_TRUE(WaitForPicture(shown));
    EXPECT_NE(desktop->NoticeId(), 0u);
    EXPECT_EQ(NoticeText(), Str("Sources.SoftwareCaptureSource.PortalWindow"));
}

} // namespace
