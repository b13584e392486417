// Behaviour of the CPU renderer of its own: what has no GL counterpart to compare with.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/log.h"
#include "graphics/cpu/cpu.h"
#include "graphics/graphics.h"

namespace {

// A render target's pixels through the read-back buffer, row after row.
std::vector<uint32_t> ReadPixels(ReadbackBuffer& rb, Texture* target, uint32_t width,
                                 uint32_t height) {
    const uint8_t* data = nullptr;
    uint32_t pitch = 0;
    EXPECT_TRUE(rb.CopyFrom(target) && rb.Map(data, pitch));
    std::vector<uint32_t> out;
    if (!data)
        return out;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            out.push_back(reinterpret_cast<const uint32_t*>(data + y * pitch)[x]);
    return out;
}

class CPUSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        GraphicsWindowInfo info;
        info.width = 32;
        info.height = 32;
        gs = CreateCPUSystem(info);
        GS = gs.get();
    }
    void TearDown() override {
        GS = nullptr;
        gs.reset();
    }
    std::unique_ptr<GraphicsSystem> gs;
};

TEST_F(CPUSystemTest, UnknownPixelShaderDrawsAsDrawTextureWithOneWarning) {
    const char* text =
        "uniform Texture2D diffuseTexture;\n"
        "uniform float4 outputColor = {1.0, 1.0, 1.0, 1.0};\n"
        "uniform float glow = 0.5;\n"
        "float4 main(float4 pos : SV_Position) : SV_Target { return outputColor; }\n";
    LogCapture log;
    auto a = gs->CreatePixelShader(text, "plugins/PluginGlow.pShader");
    auto b = gs->CreatePixelShader(text, "plugins/PluginGlow.pShader");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(log.Count("PluginGlow.pShader"), 1);
    // Its parameters are there by name.
    EXPECT_NE(a->GetParameterByName("glow"), nullptr);

    auto vs = gs->CreateVertexShaderFromFile("shaders/DrawTexture.vShader");
    const uint32_t px[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    auto tex = gs->CreateTexture(2, 2, ColorFormat::BGRA, px, false, true);
    auto target = gs->CreateRenderTarget(2, 2, ColorFormat::BGRA, false);
    gs->SetRenderTarget(target.get());
    gs->Ortho(0, 2, 2, 0, -100, 100);
    gs->SetViewport(0, 0, 2, 2);
    gs->ClearColorBuffer(0xFF000000);
    gs->LoadVertexShader(vs.get());
    gs->LoadPixelShader(a.get());
    gs->DrawSprite(tex.get(), 0xFFFFFFFF, 0, 0);
    auto rb = gs->CreateReadbackBuffer(2, 2);
    const uint8_t* data = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(rb->CopyFrom(target.get()) && rb->Map(data, pitch));
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(data), px[0]);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(data + pitch + 4), px[3]);
}

TEST_F(CPUSystemTest, SelectionBoxIsAOnePixelOutline) {
    auto vs = gs->CreateVertexShaderFromFile("shaders/DrawSolid.vShader");
    auto ps = gs->CreatePixelShaderFromFile("shaders/DrawSolid.pShader");
    auto target = gs->CreateRenderTarget(20, 20, ColorFormat::BGRA, false);
    gs->SetRenderTarget(target.get());
    gs->Ortho(0, 20, 20, 0, -100, 100);
    gs->SetViewport(0, 0, 20, 20);
    gs->ClearColorBuffer(0xFF000000);
    gs->LoadVertexShader(vs.get());
    gs->LoadPixelShader(ps.get());
    ps->SetColor(ps->GetParameter(0), 0xFFFF0000);
    gs->DrawBox(Vect2(4, 5), Vect2(10, 8));
    auto rb = gs->CreateReadbackBuffer(20, 20);
    const uint8_t* data = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(rb->CopyFrom(target.get()) && rb->Map(data, pitch));
    auto at = [&](int x, int y) {
        return *reinterpret_cast<const uint32_t*>(data + size_t(y) * pitch + x * 4);
    };
    EXPECT_EQ(at(8, 5), 0xFFFF0000u); // top edge
    EXPECT_EQ(at(4, 9), 0xFFFF0000u); // left edge
    EXPECT_EQ(at(8, 9), 0xFF000000u); // inside stays
    EXPECT_EQ(at(2, 2), 0xFF000000u); // outside stays
}

TEST_F(CPUSystemTest, GDITextureTakesWholePicturesFromStridedRows) {
    auto tex = gs->CreateGDITexture(3, 2);
    ASSERT_TRUE(tex);
    const uint32_t pitch = 3 * 4 + 4; // a screen-cast buffer's stride, wider than the picture
    const uint32_t rows[8] = {0xFF000001, 0xFF000002, 0xFF000003, 0xEEEEEEEE,
                              0xFF000004, 0xFF000005, 0xFF000006, 0xEEEEEEEE};
    const auto* bytes = reinterpret_cast<const uint8_t*>(rows);
    ASSERT_TRUE(tex->UploadGDIImage(bytes, pitch));
    // The DC is the texture's own pixels here: what it shows is what was uploaded.
    GDISurface surface;
    ASSERT_TRUE(tex->GetDC(surface));
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(reinterpret_cast<const uint32_t*>(surface.data + y * surface.pitch)[x],
                      rows[y * 4 + x]);
    EXPECT_FALSE(tex->UploadGDIImage(bytes, pitch)); // the DC is out
    tex->ReleaseDC();
    EXPECT_FALSE(tex->UploadGDIImage(bytes, 3 * 4 - 4));
    auto plain = gs->CreateTexture(3, 2, ColorFormat::BGRA, nullptr, false, false);
    EXPECT_FALSE(plain->UploadGDIImage(bytes, pitch));
}

// A frame that is the screen alone, drawn texel for pixel, is converted from the capture
// itself; what the frame shows stays the capture of its time when the capture texture is
// written again or goes, and a read of the frame gives the picture with alpha 255 (the
// capture's alpha bytes are the X server's, 0 here). An overlay over some of its rows makes
// only those rows: the rest still come from the capture until it changes.
TEST_F(CPUSystemTest, AFrameOfTheScreenAloneKeepsItsPictureWhenTheCaptureChanges) {
    constexpr uint32_t kW = 48, kH = 32;
    auto vs = gs->CreateVertexShaderFromFile("shaders/DrawTexture.vShader");
    auto ignore = gs->CreatePixelShaderFromFile("shaders/AlphaIgnore.pShader");
    auto draw = gs->CreatePixelShaderFromFile("shaders/DrawTexture.pShader");
    auto convert = gs->CreatePixelShaderFromFile("shaders/DownscaleYUV1.5.pShader");
    ASSERT_TRUE(vs && ignore && draw && convert);
    constexpr uint32_t kOverlay = 0xFF20A040u;
    const std::vector<uint32_t> overlayPixels(10 * 8, kOverlay);
    auto overlay = gs->CreateTexture(10, 8, ColorFormat::BGRA, overlayPixels.data(), false, true);
    ASSERT_TRUE(overlay);
    auto inOverlay = [](uint32_t x, uint32_t y) { return x >= 5 && x < 15 && y >= 11 && y < 19; };
    auto paint = [](Texture* tex, uint32_t seed) {
        GDISurface surface;
        ASSERT_TRUE(tex->GetDC(surface));
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                reinterpret_cast<uint32_t*>(surface.data + y * surface.pitch)[x] =
                    ((x * 5 + y * 3 + seed) * 2654435761u) & 0x00FFFFFFu;
        tex->ReleaseDC();
    };
    auto planes = [&](Texture* frame) {
        const uint32_t w = 32, h = 20; // 48 x 32 / 1.5, rows even
        std::vector<uint8_t> out(size_t(w) * h * 3 / 2, 0);
        uint8_t* const p[3] = {out.data(), out.data() + w * h, out.data() + w * h * 5 / 4};
        const int strides[3] = {int(w), int(w / 2), int(w / 2)};
        EXPECT_TRUE(gs->ConvertTo420(frame, nullptr, 0, convert.get(), w, h, p, strides));
        return out;
    };
    auto pixels = [&](Texture* frame) {
        auto rb = gs->CreateReadbackBuffer(kW, kH);
        return ReadPixels(*rb, frame, kW, kH);
    };
    struct Case {
        const char* what;
        bool bBlend;     // the scene's alpha blending, or a plain replace
        bool bDropAfter; // the capture texture goes, rather than being written again
        bool bOverlay;   // an opaque picture drawn over rows 11-18
    } cases[] = {{"blended, then written", true, false, false},
                 {"replaced, then written", false, false, false},
                 {"blended, then gone", true, true, false},
                 {"an overlay, then written", true, false, true},
                 {"an overlay, then gone", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = gs->CreateGDITexture(kW, kH);
        auto frame = gs->CreateRenderTarget(kW, kH, ColorFormat::BGRA, false);
        ASSERT_TRUE(screen && frame);
        paint(screen.get(), 1);
        std::vector<uint32_t> want;
        {
            GDISurface surface;
            ASSERT_TRUE(screen->GetDC(surface));
            for (uint32_t y = 0; y < kH; ++y)
                for (uint32_t x = 0; x < kW; ++x)
                    want.push_back(c.bOverlay && inOverlay(x, y)
                                       ? kOverlay
                                       : reinterpret_cast<const uint32_t*>(surface.data +
                                                                           y * surface.pitch)[x] |
                                             0xFF000000u);
            screen->ReleaseDC();
        }
        gs->SetRenderTarget(frame.get());
        gs->Ortho(0, float(kW), float(kH), 0, -100, 100);
        gs->SetViewport(0, 0, float(kW), float(kH));
        gs->ClearColorBuffer(0xFF000000);
        gs->EnableBlending(c.bBlend);
        gs->BlendFunction(BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f);
        gs->LoadVertexShader(vs.get());
        gs->LoadPixelShader(ignore.get());
        gs->DrawSprite(screen.get(), 0xFFFFFFFF, 0, 0, float(kW), float(kH));
        if (c.bOverlay) {
            gs->LoadPixelShader(draw.get());
            gs->DrawSprite(overlay.get(), 0xFFFFFFFF, 5, 11, 15, 19);
        }
        gs->SetRenderTarget(nullptr);
        const auto converted = planes(frame.get());
        if (c.bDropAfter)
            screen.reset();
        else
            paint(screen.get(), 7);
        EXPECT_EQ(planes(frame.get()), converted);
        EXPECT_EQ(pixels(frame.get()), want);
        EXPECT_EQ(planes(frame.get()), converted); // from the frame's own rows now
    }
}

// The preview draws the frame scaled: a frame that is only the screen shows the screen as
// the frame's own copy would, opaque, though the screen's alpha bytes are the X server's.
TEST_F(CPUSystemTest, AFrameOfTheScreenAloneDrawnScaledShowsWhatItsCopyWould) {
    constexpr uint32_t kW = 48, kH = 32, kPW = 20, kPH = 14;
    auto vs = gs->CreateVertexShaderFromFile("shaders/DrawTexture.vShader");
    auto ignore = gs->CreatePixelShaderFromFile("shaders/AlphaIgnore.pShader");
    auto draw = gs->CreatePixelShaderFromFile("shaders/DrawTexture.pShader");
    auto screen = gs->CreateGDITexture(kW, kH);
    auto frame = gs->CreateRenderTarget(kW, kH, ColorFormat::BGRA, false);
    auto preview = gs->CreateRenderTarget(kPW, kPH, ColorFormat::BGRA, false);
    auto rb = gs->CreateReadbackBuffer(kPW, kPH);
    ASSERT_TRUE(vs && ignore && draw && screen && frame && preview && rb);
    GDISurface surface;
    ASSERT_TRUE(screen->GetDC(surface));
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            reinterpret_cast<uint32_t*>(surface.data + y * surface.pitch)[x] =
                ((x * 5 + y * 3) * 2654435761u) & 0x00FFFFFFu; // alpha 0, as the server leaves it
    screen->ReleaseDC();
    auto target = [&](Texture* t, uint32_t w, uint32_t h) {
        gs->SetRenderTarget(t);
        gs->Ortho(0, float(w), float(h), 0, -100, 100);
        gs->SetViewport(0, 0, float(w), float(h));
        gs->EnableBlending(true);
        gs->BlendFunction(BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f);
        gs->LoadVertexShader(vs.get());
    };
    target(frame.get(), kW, kH);
    gs->ClearColorBuffer(0xFF000000);
    gs->LoadPixelShader(ignore.get());
    gs->DrawSprite(screen.get(), 0xFFFFFFFF, 0, 0, float(kW), float(kH));
    auto previewed = [&]() {
        target(preview.get(), kPW, kPH);
        gs->ClearColorBuffer(0xFF203040);
        gs->LoadPixelShader(draw.get());
        gs->DrawSprite(frame.get(), 0xFFFFFFFF, 1.5f, 1.25f, float(kPW) - 1.0f, float(kPH) - 1.0f);
        gs->SetRenderTarget(nullptr);
        return ReadPixels(*rb, preview.get(), kPW, kPH);
    };
    const auto fromScreen = previewed();
    // A read of the frame makes its copy; the preview then samples the frame itself.
    auto frameRead = gs->CreateReadbackBuffer(kW, kH);
    ASSERT_TRUE(frameRead->CopyFrom(frame.get()));
    EXPECT_EQ(fromScreen, previewed());
    EXPECT_EQ(fromScreen[size_t(kPH / 2) * kPW + kPW / 2] >> 24, 0xFFu);

    // The same screen drawn again, scaled, over a frame that remembers it (a second desktop
    // source): the rows it covers are made while the screen is set up for that very draw.
    auto pictureInPicture = [&](bool bCopyFirst) {
        target(frame.get(), kW, kH);
        gs->ClearColorBuffer(0xFF000000);
        gs->LoadPixelShader(ignore.get());
        gs->DrawSprite(screen.get(), 0xFFFFFFFF, 0, 0, float(kW), float(kH));
        if (bCopyFirst) {
            gs->SetRenderTarget(nullptr);
            EXPECT_TRUE(frameRead->CopyFrom(frame.get()));
            target(frame.get(), kW, kH);
            gs->LoadPixelShader(ignore.get());
        }
        gs->DrawSprite(screen.get(), 0xFFFFFFFF, 20.5f, 10.25f, 44.5f, 26.25f);
        gs->SetRenderTarget(nullptr);
        return ReadPixels(*frameRead, frame.get(), kW, kH);
    };
    EXPECT_EQ(pictureInPicture(false), pictureInPicture(true));
}

// A picture drawn scaled and blended the same way frame after frame is sampled once; what
// is drawn stays what sampling gives, and follows the picture when it changes or when
// another picture takes the place (and address) of one that went.
TEST_F(CPUSystemTest, AScaledPictureDrawnAgainLooksTheSameAndFollowsItsChanges) {
    constexpr uint32_t kTexW = 24, kTexH = 16, kW = 48, kH = 72; // drawn over 60 rows
    auto vs = gs->CreateVertexShaderFromFile("shaders/DrawTexture.vShader");
    auto ps = gs->CreatePixelShaderFromFile("shaders/DrawTexture.pShader");
    auto target = gs->CreateRenderTarget(kW, kH, ColorFormat::BGRA, false);
    auto rb = gs->CreateReadbackBuffer(kW, kH);
    ASSERT_TRUE(vs && ps && target && rb);
    auto pattern = [](uint32_t seed) {
        std::vector<uint32_t> px(size_t(kTexW) * kTexH);
        for (uint32_t i = 0; i < px.size(); ++i) {
            const uint32_t v = (i * 7 + seed) * 2654435761u;
            px[i] = (v & 0x00FFFFFFu) | (((v >> 24) | 0x40u) << 24); // alpha 64-255
        }
        return px;
    };
    auto drawn = [&](Texture* tex, uint32_t tint = 0xE6FFFFFF) {
        gs->SetRenderTarget(target.get());
        gs->Ortho(0, float(kW), float(kH), 0, -100, 100);
        gs->SetViewport(0, 0, float(kW), float(kH));
        gs->ClearColorBuffer(0xFF304050);
        gs->EnableBlending(true);
        gs->BlendFunction(BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f);
        gs->LoadVertexShader(vs.get());
        gs->LoadPixelShader(ps.get());
        gs->DrawSprite(tex, tint, 3.5f, 2.25f, 3.5f + 30.0f, 2.25f + 60.0f);
        gs->SetRenderTarget(nullptr);
        return ReadPixels(*rb, target.get(), kW, kH);
    };
    // The first draw of a texture samples it.
    auto firstDrawOf = [&](const std::vector<uint32_t>& px, uint32_t tint = 0xE6FFFFFF) {
        auto fresh = gs->CreateTexture(kTexW, kTexH, ColorFormat::BGRA, px.data(), false, true);
        return drawn(fresh.get(), tint);
    };

    const auto p1 = pattern(1), p2 = pattern(2), p3 = pattern(3);
    auto still = gs->CreateTexture(kTexW, kTexH, ColorFormat::BGRA, p1.data(), false, true);
    const auto first = drawn(still.get());
    EXPECT_EQ(drawn(still.get()), first);
    EXPECT_EQ(drawn(still.get()), first);
    EXPECT_EQ(drawn(still.get(), 0x80FFFFFF), firstDrawOf(p1, 0x80FFFFFF)); // another opacity

    still.reset();
    auto next = gs->CreateTexture(kTexW, kTexH, ColorFormat::BGRA, p3.data(), false, true);
    const auto nextDrawn = drawn(next.get());
    EXPECT_NE(nextDrawn, first);
    EXPECT_EQ(nextDrawn, firstDrawOf(p3));
    next.reset();

    auto changing = gs->CreateTexture(kTexW, kTexH, ColorFormat::BGRA, nullptr, false, false);
    changing->SetImage(p1.data(), GSImageFormat::BGRA, kTexW * 4);
    EXPECT_EQ(drawn(changing.get()), first);
    EXPECT_EQ(drawn(changing.get()), first);
    changing->SetImage(p2.data(), GSImageFormat::BGRA, kTexW * 4);
    EXPECT_EQ(drawn(changing.get()), firstDrawOf(p2));
}

// A camera maps its textures every frame and the renderer keeps those bytes in their own
// layout until something samples the texture: what is drawn must still be the last upload,
// whichever way it came.
TEST_F(CPUSystemTest, ATextureShowsItsLastUploadWhicheverWayItCame) {
    auto vs = gs->CreateVertexShaderFromFile("shaders/DrawTexture.vShader");
    auto ps = gs->CreatePixelShaderFromFile("shaders/DrawTexture.pShader");
    auto target = gs->CreateRenderTarget(2, 1, ColorFormat::BGRA, false);
    auto rb = gs->CreateReadbackBuffer(2, 1);
    ASSERT_TRUE(vs && ps && target && rb);
    auto drawn = [&](Texture* tex) {
        gs->SetRenderTarget(target.get());
        gs->Ortho(0, 2, 1, 0, -100, 100);
        gs->SetViewport(0, 0, 2, 1);
        gs->ClearColorBuffer(0xFF000000);
        gs->EnableBlending(false);
        gs->LoadVertexShader(vs.get());
        gs->LoadPixelShader(ps.get());
        gs->DrawSprite(tex, 0xFFFFFFFF, 0, 0);
        const uint8_t* data = nullptr;
        uint32_t pitch = 0;
        std::vector<uint32_t> out(2);
        if (rb->CopyFrom(target.get()) && rb->Map(data, pitch))
            std::memcpy(out.data(), data, 8);
        return out;
    };
    auto upload = [](Texture* tex, const uint8_t* bytes, size_t n) {
        uint8_t* mapped = nullptr;
        uint32_t pitch = 0;
        ASSERT_TRUE(tex->Map(mapped, pitch));
        std::memcpy(mapped, bytes, n);
        tex->Unmap();
    };
    auto rgba = gs->CreateTexture(2, 1, ColorFormat::RGBA, nullptr, false, false);
    ASSERT_TRUE(rgba);
    const uint8_t first[8] = {0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0xFF};
    upload(rgba.get(), first, 8);
    EXPECT_EQ(drawn(rgba.get()), (std::vector<uint32_t>{0xFF102030, 0xFF405060}));
    const uint8_t second[8] = {0xA0, 0xB0, 0xC0, 0xFF, 0xD0, 0xE0, 0xF0, 0xFF};
    upload(rgba.get(), second, 8);
    upload(rgba.get(), first, 8); // two uploads before a draw: the last counts
    EXPECT_EQ(drawn(rgba.get()), (std::vector<uint32_t>{0xFF102030, 0xFF405060}));
    // Uploaded, not drawn, then replaced another way: the earlier upload must not come back.
    upload(rgba.get(), second, 8);
    const uint8_t third[8] = {0x01, 0x02, 0x03, 0xFF, 0x04, 0x05, 0x06, 0xFF};
    rgba->SetImage(third, GSImageFormat::RGBA, 8);
    EXPECT_EQ(drawn(rgba.get()), (std::vector<uint32_t>{0xFF010203, 0xFF040506}));

    auto grey = gs->CreateTexture(2, 1, ColorFormat::Grayscale, nullptr, false, false);
    ASSERT_TRUE(grey);
    const uint8_t luma[2] = {0x33, 0xCC};
    upload(grey.get(), luma, 2);
    // One red channel, as an R8 texture samples.
    EXPECT_EQ(drawn(grey.get()), (std::vector<uint32_t>{0xFF330000, 0xFFCC0000}));
}

} // namespace
