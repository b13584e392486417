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
    // Runs frames until the picture shown is the test picture: at least half of the
    // rectangle's pixels on the screen fit it. Not merely "not black": a cursor on the
    // screen before the test picture is up is not black either.
    bool WaitForPicture(std::vector<uint32_t>& shown) {
        const int left = data.GetInt("captureX"), top = data.GetInt("captureY");
        const int cx = data.GetInt("captureCX"), cy = data.GetInt("captureCY");
        return WaitUntil([&] {
            source->Preprocess();
            shown = Show();
            int onScreen = 0, fitting = 0;
            for (int y = 0; y < cy; ++y)
                for (int x = 0; x < cx; ++x) {
                    const int sx = left + x, sy = top + y;
                    if (sx >= test_pattern::kWidth || sy >= test_pattern::kHeight)
                        continue;
                    ++onScreen;
                    const uint32_t p = shown[size_t(y) * size_t(cx) + size_t(x)];
                    fitting += (p & 0xFFFFFF) != 0 && test_pattern::FitsSomePicture(sx, sy, p);
                }
            return fitting * 2 >= onScreen;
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

TEST_F(PortalSourceTest, CursorIsDrawnAtItsPlaceInTheRectangle) {
    // The pointer's hot spot at (300, 300), its cursor drawn below and right of it. Cursor
    // pixels are the ones that fit no test picture there; they must sit at the pointer's
    // place in screen coordinates whatever the rectangle's origin, and nowhere else.
    constexpr int kSize = 256, kPointer = 300;
    constexpr int kEmbedded = 2, kHidden = 1; // the portal's cursor modes
    PointerAt pointer(*session, kPointer, kPointer);
    ASSERT_TRUE(pointer.Ready()) << "no pointer on the Wayland screen";
    struct Case {
        const char* what;
        int left, top, captureMouse;
        int modeAsked;
        bool bCursorShown;
    };
    const Case cases[] = {
        {"the pointer inside", 200, 200, 1, kEmbedded, true},
        {"the pointer inside, another origin", 280, 250, 1, kEmbedded, true},
        {"the pointer outside", 600, 600, 1, kEmbedded, false},
        // This compositor draws its cursor into the output whatever it is asked, so only
        // the request shows that the cursor was left out.
        {"no cursor asked for", 200, 200, 0, kHidden, true},
    };
    for (const Case& c : cases) {
        data.SetInt("captureMouse", c.captureMouse);
        DesktopImageSource* desktop = Make(c.left, c.top, kSize, kSize);
        ASSERT_NE(desktop, nullptr);
        std::vector<uint32_t> shown;
        ASSERT_TRUE(WaitForPicture(shown)) << c.what;
        const std::vector<int> modes = session->CursorModesAsked();
        ASSERT_FALSE(modes.empty()) << c.what;
        EXPECT_EQ(modes.back(), c.modeAsked) << c.what;
        int nearPointer = 0, elsewhere = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const int sx = c.left + x, sy = c.top + y;
                if (test_pattern::FitsSomePicture(sx, sy, shown[size_t(y) * kSize + x]))
                    continue;
                const bool bNear = sx >= kPointer - 2 && sx < kPointer + 48 && sy >= kPointer - 2 &&
                                   sy < kPointer + 48;
                ++(bNear ? nearPointer : elsewhere);
            }
        EXPECT_EQ(elsewhere, 0) << c.what;
        if (c.bCursorShown)
            EXPECT_GT(nearPointer, 20) << c.what << ": no cursor at the pointer";
        else
            EXPECT_EQ(nearPointer, 0) << c.what;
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

TEST_F(PortalSourceTest, SharingCancelledByTheUserShowsBlackAndTheNotice) {
    const int asked = session->ChooserRuns();
    DesktopImageSource* desktop = nullptr;
    {
        SharingRefused refused(*session);
        desktop = Make(0, 0, 64, 64);
        ASSERT_TRUE(WaitUntil([&] {
            desktop->Preprocess();
            return desktop->NoticeId() != 0;
        }));
    }
    EXPECT_EQ(session->ChooserRuns(), asked + 1);
    EXPECT_EQ(NoticeText(), Str("Sources.SoftwareCaptureSource.PortalRefused"));
    for (int i = 0; i < 3; ++i)
        source->Preprocess();
    EXPECT_EQ(api->adds, 1); // one notice however many frames pass
    const auto shown = Show();
    EXPECT_EQ(FromArgb(shown[0]), kBlack);
    EXPECT_EQ(FromArgb(shown.back()), kBlack);
    // Nothing is kept from the refusal: the next try asks again and shows the screen.
    EXPECT_EQ(data.GetString("portalRestoreToken"), "");
    source.reset();
    Make(0, 0, 64, 64);
    std::vector<uint32_t> picture;
    ASSERT_TRUE(WaitForPicture(picture));
    EXPECT_EQ(session->ChooserRuns(), asked + 2);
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
    // The wlroots portal offers monitors only, so the monitor is what comes, and the notice
    // says so beside saying that the title and class select nothing.
    ASSERT_TRUE(WaitForPicture(shown));
    EXPECT_NE(desktop->NoticeId(), 0u);
    EXPECT_EQ(NoticeText(), Str("Sources.SoftwareCaptureSource.PortalMonitorOnly"));
}

} // namespace
