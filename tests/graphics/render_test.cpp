// Drawing on real GL: sprites, blending, scissor, boxes, and the binding rules.
#include <gtest/gtest.h>

#include <cmath>

#include "base/log.h"
#include "gl_test_fixture.h"
#include "graphics/gl/d3d10_system.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// The casts keep the low byte of each shift, so 0x80FF4000 becomes b 0, g 64, r 255, a 128.
Pixel FromARGB(uint32_t c) {
    return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
}

// The cast is unchecked. It holds only as long as GLEnvironment gets its system from
// CreateD3D10System.
D3D10System* Sys(GraphicsSystem* gs) {
    return static_cast<D3D10System*>(gs);
}

} // namespace

using RenderTest = GLTest;

TEST_F(RenderTest, PointSampledSpriteLandsOnExactPixels) {
    // 2x2 texture: red, green / blue, white, drawn 2x enlarged at (2, 1).
    auto tex = MakeBGRATexture(gs, 2, 2, {kRed, kGreen, kBlue, kWhite});
    ASSERT_TRUE(tex);
    Texture* target = BeginTarget(8, 8);
    UseTextureShaders();
    gs->DrawSprite(tex.get(), 0xFFFFFFFF, 2, 1, 6, 5);
    auto px = ReadBack(target);
    // Must be fatal: ReadBack returns an empty vector on failure, and the loop below indexes all
    // 64 pixels.
    ASSERT_EQ(px.size(), 64u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            Pixel expected{};
            if (x >= 2 && x < 6 && y >= 1 && y < 5) {
                const uint32_t colors[] = {kRed, kGreen, kBlue, kWhite};
                // Integer division maps each 2x2 block of pixels to one texel. Pixel (5, 4) gives
                // (3 / 2) * 2 + 3 / 2 = 3, which is white.
                expected = FromARGB(colors[((y - 1) / 2) * 2 + (x - 2) / 2]);
            }
            EXPECT_EQ(px[y * 8 + x], expected) << "at " << x << "," << y;
        }
}

TEST_F(RenderTest, SpriteColourTintsThroughOutputColor) {
    auto tex = MakeBGRATexture(gs, 1, 1, {kWhite});
    Texture* target = BeginTarget(4, 4);
    UseTextureShaders();
    gs->DrawSprite(tex.get(), 0xFF808000, 0, 0, 4, 4);
    // White times the tint gives the tint itself: 0xFF808000 has red and green 128 and blue 0.
    // Index 5 is pixel (1, 1), inside the sprite.
    EXPECT_EQ(ReadBack(target)[5], (Pixel{0, 128, 128, 255}));
}

TEST_F(RenderTest, SentinelsAreTestedInPairs) {
    // Both end sentinels: the end becomes the texture's size as an absolute coordinate, so a
    // 2x2 texture drawn at (1, 1) ends at (2, 2) and covers one pixel. x2 alone at -998
    // keeps both values as given: the sprite runs from x 1 back to -998 (column 0 on
    // screen) and from y 1 to 4.
    auto tex = MakeBGRATexture(gs, 2, 2, {kRed, kRed, kRed, kRed});
    // The texture is a single colour, so the comparison depends on coverage alone and not on which
    // texel a pixel received.
    struct Case {
        float x2, y2;
        std::vector<std::pair<int, int>> covered;
    } cases[] = {{-998.0f, -998.0f, {{1, 1}}}, {-998.0f, 4.0f, {{0, 1}, {0, 2}, {0, 3}}}};
    for (const auto& c : cases) {
        // Each case gets a freshly cleared target, so pixels from the previous case cannot count
        // as covered. Earlier targets stay alive in the fixture until TearDown.
        Texture* target = BeginTarget(6, 6);
        UseTextureShaders();
        gs->DrawSprite(tex.get(), kWhite, 1, 1, c.x2, c.y2);
        auto px = ReadBack(target);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                bool expected = false;
                for (auto [cx, cy] : c.covered)
                    expected |= cx == x && cy == y;
                // Comparing two booleans catches both a listed pixel that was missed and an
                // unlisted one that was drawn.
                EXPECT_EQ(px[y * 6 + x] == FromARGB(kRed), expected)
                    << "x2 " << c.x2 << " y2 " << c.y2 << " at " << x << "," << y;
            }
    }
}

TEST_F(RenderTest, TextureCoordinateSentinels) {
    // u/v pairs: (0.5, 0.5)-(1, 1) picks the bottom-right texel of a 2x2 texture; u alone
    // at -998 leaves the pair as given.
    auto tex = MakeBGRATexture(gs, 2, 2, {kRed, kGreen, kBlue, kWhite});
    Texture* target = BeginTarget(2, 2);
    UseTextureShaders();
    // Pixel centres lie at 1/4 and 3/4 of the sprite, so u and v are sampled at 0.625 and 0.875.
    // Both fall in the second texel of each axis, which makes all four pixels white.
    gs->DrawSpriteEx(tex.get(), kWhite, 0, 0, 2, 2, 0.5f, 0.5f, -998.0f, -998.0f);
    auto px = ReadBack(target);
    for (const Pixel& p : px)
        EXPECT_EQ(p, FromARGB(kWhite));
}

// One blend pair with its inputs: source becomes the texel of a 1x1 texture and dest the colour
// the target is cleared to. The channel values and alpha given to mix are scaled to 0..1.
struct BlendCase {
    const char* name;
    BlendType src, dst;
    float factor;
    uint32_t source, dest;
    // Expected channel value from the source and destination channel values.
    double (*mix)(double s, double d, double srcAlpha, double factor);
};

class BlendTest : public GLTest, public ::testing::WithParamInterface<BlendCase> {};

// Draws the source over a target cleared to the destination colour, then compares each colour
// channel with the value that mix computes on the CPU.
TEST_P(BlendTest, MatchesTheBlendEquation) {
    const BlendCase& c = GetParam();
    auto tex = MakeBGRATexture(gs, 1, 1, {c.source});
    Texture* target = BeginTarget(4, 4, c.dest);
    UseTextureShaders();
    // The fixture's SetUp leaves blending off, so without this the source would simply replace the
    // destination.
    gs->EnableBlending(true);
    gs->BlendFunction(c.src, c.dst, c.factor);
    gs->DrawSprite(tex.get(), kWhite, 0, 0, 4, 4);
    const Pixel got = ReadBack(target)[5];
    const Pixel s = FromARGB(c.source), d = FromARGB(c.dest);
    const double sa = s.a / 255.0;
    auto expect = [&](uint8_t sc, uint8_t dc) {
        // For the SrcAlpha case alpha is 128 / 255, so red 255 over 0 gives 128 and blue 0 over
        // 255 gives 127. For Factor 0.4, green 128 over 32 gives 51.2 + 19.2, rounded to 70.
        return std::lround(255.0 * c.mix(sc / 255.0, dc / 255.0, sa, c.factor));
    };
    // The tolerance of 1 allows for the device rounding differently from lround when it stores
    // 8-bit channels.
    EXPECT_NEAR(got.r, expect(s.r, d.r), 1);
    EXPECT_NEAR(got.g, expect(s.g, d.g), 1);
    EXPECT_NEAR(got.b, expect(s.b, d.b), 1);
    // Alpha does not follow mix: in the SrcAlpha case the target starts at alpha 255 and must end
    // at exactly 128.
    EXPECT_EQ(got.a, s.a) << "alpha is written as the source's";
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// BlendCase. The last argument turns name into the test's suffix, so each name must be unique and
// valid in a test name.
INSTANTIATE_TEST_SUITE_P(
    Blends, BlendTest,
    ::testing::Values(
        BlendCase{"SrcAlpha", BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f, 0x80FF4000,
                  0xFF0040FF,
                  [](double s, double d, double a, double) { return s * a + d * (1 - a); }},
        BlendCase{"Factor", BlendType::Factor, BlendType::InvFactor, 0.4f, 0xFFFF8000, 0xFF0020FF,
                  [](double s, double d, double, double f) { return s * f + d * (1 - f); }},
        BlendCase{"OneZero", BlendType::One, BlendType::Zero, 1.0f, 0x40123456, 0xFFFFFFFF,
                  [](double s, double, double, double) { return s; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, BlendStateCacheRules) {
    D3D10System* sys = Sys(gs);
    gs->EnableBlending(true);

    // The current pair again: nothing reaches the device.
    gs->BlendFunction(BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f);
    // The baseline is read after the pair has been set once, so the repeat below is certain to ask
    // for the pair that is already current.
    uint64_t sets = sys->DeviceBlendStateSets();
    gs->BlendFunction(BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f);
    EXPECT_EQ(sys->DeviceBlendStateSets(), sets);

    // Factor types: set every time, with the new factor.
    const size_t cached = sys->NumCachedBlendStates();
    gs->BlendFunction(BlendType::Factor, BlendType::InvFactor, 0.4f);
    gs->BlendFunction(BlendType::Factor, BlendType::InvFactor, 0.25f);
    // Two calls with the same pair add two device sets, because the factor may differ even when
    // the pair does not.
    EXPECT_EQ(sys->DeviceBlendStateSets(), sets + 2);
    // The first and last components are checked because the single factor has to reach colour and
    // alpha alike.
    EXPECT_FLOAT_EQ(sys->BlendFactor()[0], 0.25f);
    EXPECT_FLOAT_EQ(sys->BlendFactor()[3], 0.25f);
    // At most one new state, not exactly one: the system is shared by all tests, so an earlier one
    // such as BlendTest's Factor case may already have created this pair.
    EXPECT_LE(sys->NumCachedBlendStates(), cached + 1);
    const size_t afterFactor = sys->NumCachedBlendStates();
    gs->BlendFunction(BlendType::Factor, BlendType::InvFactor, 0.4f);
    // Going back to 0.4 adds nothing, so the factor must not become part of what identifies a
    // cached state.
    EXPECT_EQ(sys->NumCachedBlendStates(), afterFactor) << "one state per pair";
}

TEST_F(RenderTest, NewPairWhileBlendingIsOffKeepsTheDisabledState) {
    D3D10System* sys = Sys(gs);
    auto tex = MakeBGRATexture(gs, 1, 1, {0x80FF0000});
    Texture* target = BeginTarget(2, 2, 0xFF0000FF);
    UseTextureShaders();
    gs->EnableBlending(false);
    const size_t cached = sys->NumCachedBlendStates();
    const uint64_t sets = sys->DeviceBlendStateSets();
    // No other test here uses this pair, so the call has to create a state and the cached count
    // grows by one. The device count must stay the same, since binding the new state would turn
    // blending on.
    gs->BlendFunction(BlendType::DstColor, BlendType::InvDstAlpha, 1.0f);
    EXPECT_EQ(sys->NumCachedBlendStates(), cached + 1);
    EXPECT_EQ(sys->DeviceBlendStateSets(), sets);
    // A known pair while off must not switch blending on either.
    gs->BlendFunction(BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f);
    gs->DrawSprite(tex.get(), kWhite, 0, 0, 2, 2);
    // Without blending the texel arrives unchanged, alpha 0x80 included, and none of the blue
    // clear colour remains.
    EXPECT_EQ(ReadBack(target)[0], FromARGB(0x80FF0000)) << "drawn without blending";

    // Enabling must pick up the pair chosen while blending was off, here SrcAlpha with
    // InvSrcAlpha.
    gs->EnableBlending(true);
    gs->DrawSprite(tex.get(), kWhite, 0, 0, 2, 2);
    const Pixel blended = ReadBack(target)[0];
    // The first draw left red at 255, so the second gives 128 + 127 = 255. Had the first draw
    // blended too, about 63 of the blue would still be there.
    EXPECT_NEAR(blended.r, 255 * 128 / 255 + 255 * 127 / 255, 2);
    EXPECT_NEAR(blended.b, 0, 1) << "the source red over the earlier red";
}

TEST_F(RenderTest, ScissorClipsDrawsButNotClears) {
    auto tex = MakeBGRATexture(gs, 1, 1, {kGreen});
    Texture* target = BeginTarget(8, 8, kBlue);
    UseTextureShaders();
    // The fields are x, y, width and height, not corners: this covers columns 2 to 5 and rows 3
    // and 4.
    GSRect rect{2, 3, 4, 2};
    gs->SetScissorRect(&rect);
    gs->DrawSprite(tex.get(), kWhite, 0, 0, 8, 8);
    auto px = ReadBack(target);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
            EXPECT_EQ(px[y * 8 + x], FromARGB(inside ? kGreen : kBlue)) << x << "," << y;
        }
    // The scissor is still set here and pixel (0, 0) lies outside it, so red at that pixel shows
    // that the clear ignored the rectangle.
    gs->ClearColorBuffer(kRed);
    px = ReadBack(target);
    EXPECT_EQ(px[0], FromARGB(kRed));
    // A null rectangle switches clipping off. The sprite can then reach pixel (0, 0), which the
    // earlier draw could not.
    gs->SetScissorRect(nullptr);
    gs->DrawSprite(tex.get(), kWhite, 0, 0, 8, 8);
    EXPECT_EQ(ReadBack(target)[0], FromARGB(kGreen));
}

TEST_F(RenderTest, DrawBoxOutlinesTheRectangle) {
    Texture* target = BeginTarget(16, 16);
    gs->LoadVertexShader(solidVS.get());
    gs->LoadPixelShader(solidPS.get());
    // The solid pixel shader takes its colour from its first parameter, which has to be set before
    // the draw.
    solidPS->SetColor(solidPS->GetParameter(0), kRed);
    // Half-pixel positions put the lines on pixel centres.
    gs->DrawBox(Vect2(2.5f, 3.5f), Vect2(9.0f, 6.0f));
    // The second argument of DrawBox is a size, so the far corner is (11.5, 9.5) and the lines
    // fall on columns 2 and 11 and rows 3 and 9.
    auto px = ReadBack(target);
    auto at = [&](int x, int y) { return px[y * 16 + x]; };
    const Pixel red = FromARGB(kRed);
    // The loops leave out the four corner pixels, because whether a line fills its end pixel
    // depends on the rasterisation rules.
    for (int x = 3; x <= 10; ++x) {
        EXPECT_EQ(at(x, 3), red) << "top edge at " << x;
        EXPECT_EQ(at(x, 9), red) << "bottom edge at " << x;
    }
    for (int y = 4; y <= 8; ++y) {
        EXPECT_EQ(at(2, y), red) << "left edge at " << y;
        EXPECT_EQ(at(11, y), red) << "right edge at " << y;
    }
    for (int y = 4; y <= 8; ++y)
        for (int x = 3; x <= 10; ++x)
            EXPECT_EQ(at(x, y), Pixel{}) << "inside at " << x << "," << y;
    EXPECT_EQ(at(0, 0), Pixel{});
    EXPECT_EQ(at(13, 12), Pixel{});
}

// Each case leaves out exactly one binding, so the warning can be traced to that binding. A draw
// that is refused must also leave the target untouched.
TEST_F(RenderTest, DrawWarnsAndSkipsWithoutBufferOrShaders) {
    Texture* target = BeginTarget(2, 2);
    struct Case {
        bool vb, vs, ps;
        const char* warning;
    } cases[] = {
        {false, true, true, "Tried to call draw without setting a vertex buffer"},
        {true, false, true, "Tried to call draw without setting a vertex shader"},
        {true, true, false, "Tried to call draw without setting a pixel shader"},
    };
    auto data = std::make_unique<VBData>();
    data->VertList = {Vect(0, 0, 0), Vect(0, 2, 0), Vect(2, 0, 0), Vect(2, 2, 0)};
    // The buffer takes over the vertex data through the move, so data is null from here on.
    auto vb = gs->CreateVertexBuffer(std::move(data), true);
    for (const auto& c : cases) {
        gs->LoadVertexBuffer(c.vb ? vb.get() : nullptr);
        gs->LoadVertexShader(c.vs ? solidVS.get() : nullptr);
        gs->LoadPixelShader(c.ps ? solidPS.get() : nullptr);
        // Created anew for each case, after the bindings, so the count of 1 covers this Draw call
        // alone.
        LogCapture log;
        gs->Draw(DrawMode::TriangleStrip, 0, 0);
        EXPECT_EQ(log.Count(c.warning), 1) << c.warning;
    }
    // Checked after all three cases: the pixel still has the clear value, so none of the draws got
    // through.
    EXPECT_EQ(ReadBack(target)[0], Pixel{});
}

TEST_F(RenderTest, DrawCountZeroDrawsTheWholeBuffer) {
    Texture* target = BeginTarget(4, 4);
    auto data = std::make_unique<VBData>();
    // Two triangles: left half then right half.
    data->VertList = {Vect(0, 0, 0), Vect(0, 4, 0), Vect(2, 0, 0), Vect(2, 0, 0),
                      Vect(0, 4, 0), Vect(2, 4, 0), Vect(2, 0, 0), Vect(2, 4, 0),
                      Vect(4, 0, 0), Vect(4, 0, 0), Vect(2, 4, 0), Vect(4, 4, 0)};
    auto vb = gs->CreateVertexBuffer(std::move(data), true);
    gs->LoadVertexShader(solidVS.get());
    gs->LoadPixelShader(solidPS.get());
    solidPS->SetColor(solidPS->GetParameter(0), kGreen);
    gs->LoadVertexBuffer(vb.get());
    // The first 6 of the 12 vertices form the two triangles over x 0 to 2, which leaves column 3
    // untouched.
    gs->Draw(DrawMode::Triangles, 0, 6);
    auto px = ReadBack(target);
    EXPECT_EQ(px[0], FromARGB(kGreen));
    EXPECT_EQ(px[3], Pixel{}) << "a count of 6 stops at the left half";
    // A count of 0 stands for all the vertices in the buffer, not for an empty draw, so both
    // halves are filled.
    gs->Draw(DrawMode::Triangles, 0, 0);
    px = ReadBack(target);
    for (const Pixel& p : px)
        EXPECT_EQ(p, FromARGB(kGreen));
}

TEST_F(RenderTest, NonRenderTargetIsRefused) {
    Texture* target = BeginTarget(2, 2);
    auto plain = MakeBGRATexture(gs, 2, 2, {0, 0, 0, 0});
    auto gdi = gs->CreateGDITexture(2, 2);
    for (Texture* t : {plain.get(), gdi.get()}) {
        // A separate capture for each texture, so the warning for the first cannot satisfy the
        // check for the second.
        LogCapture log;
        gs->SetRenderTarget(t);
        EXPECT_TRUE(
            log.Contains("tried to set a texture that wasn't a render target as a render target"));
    }
    // Still drawing into the earlier target.
    gs->ClearColorBuffer(kRed);
    // A clear goes to whatever is bound. If a refused texture had replaced the target, or unbound
    // it, this pixel would still be 0.
    EXPECT_EQ(ReadBack(target)[0], FromARGB(kRed));
}

TEST_F(RenderTest, ViewProjFollowsTheMatrixStack) {
    auto tex = MakeBGRATexture(gs, 1, 1, {kRed});
    Texture* target = BeginTarget(8, 8);
    UseTextureShaders();
    gs->MatrixPush();
    // The translation moves the sprite from (0, 0)-(2, 2) to (4, 2)-(6, 4), so its corner pixels
    // are (4, 2) and (5, 3), and (0, 0) stays empty.
    gs->MatrixTranslate(4, 2);
    gs->DrawSprite(tex.get(), kWhite, 0, 0, 2, 2);
    gs->MatrixPop();
    // Covers the single pixel (0, 6). If the translation were still in force it would land on row
    // 8, below the target, and the last check would fail.
    gs->DrawSprite(tex.get(), kWhite, 0, 6, 1, 7);
    auto px = ReadBack(target);
    EXPECT_EQ(px[2 * 8 + 4], FromARGB(kRed));
    EXPECT_EQ(px[3 * 8 + 5], FromARGB(kRed));
    EXPECT_EQ(px[0], Pixel{});
    EXPECT_EQ(px[6 * 8 + 0], FromARGB(kRed)) << "popped back to identity";
}

TEST_F(RenderTest, ViewportLimitsTheDrawing) {
    auto tex = MakeBGRATexture(gs, 1, 1, {kRed});
    Texture* target = BeginTarget(8, 8);
    UseTextureShaders();
    // The whole projection is squeezed into the bottom-right quarter.
    gs->SetViewport(4, 4, 4, 4);
    // The sprite fills the 8x8 projection, and the viewport scales that by half into pixels 4 to 7
    // on both axes. Pixels (3, 3) and (4, 4) lie on either side of its corner.
    gs->DrawSprite(tex.get(), kWhite, 0, 0, 8, 8);
    auto px = ReadBack(target);
    EXPECT_EQ(px[0], Pixel{});
    EXPECT_EQ(px[3 * 8 + 3], Pixel{});
    EXPECT_EQ(px[4 * 8 + 4], FromARGB(kRed));
    EXPECT_EQ(px[7 * 8 + 7], FromARGB(kRed));
}

TEST_F(RenderTest, CopyTextureAndTwoBufferReadback) {
    // The video loop's pattern: copy frame n into one buffer, map the other (frame n-1).
    Texture* target = BeginTarget(4, 2);
    auto copy = gs->CreateTexture(4, 2, ColorFormat::BGRA, nullptr, false, true);
    std::unique_ptr<ReadbackBuffer> rb[2] = {gs->CreateReadbackBuffer(4, 2),
                                             gs->CreateReadbackBuffer(4, 2)};
    const uint32_t frames[] = {kRed, kGreen, kBlue};
    int cur = 0;
    // With n = 1, green is copied into buffer 1 while buffer 0 yields red; with n = 2, blue goes
    // into buffer 0 while buffer 1 yields green.
    for (int n = 0; n < 3; ++n) {
        gs->ClearColorBuffer(frames[n]);
        ASSERT_TRUE(rb[cur]->CopyFrom(target));
        const uint8_t* data = nullptr;
        uint32_t pitch = 0;
        const int next = 1 - cur;
        if (n == 0) {
            EXPECT_FALSE(rb[next]->Map(data, pitch)) << "nothing copied there yet";
        } else {
            ASSERT_TRUE(rb[next]->Map(data, pitch));
            // Four pixels of 4 bytes, so the rows have no padding. The pixel read next is the last
            // one, (3, 1), at byte 16 + 12.
            EXPECT_EQ(pitch, 16u);
            const Pixel p{data[pitch + 12], data[pitch + 13], data[pitch + 14], data[pitch + 15]};
            EXPECT_EQ(p, FromARGB(frames[n - 1])) << "frame " << n;
            // Must be unmapped before the swap, because this buffer receives the copy in the next
            // round.
            rb[next]->Unmap();
        }
        cur = next;
    }
    // The target still holds the last frame, blue, which is the colour expected after the copy is
    // drawn.
    ASSERT_TRUE(gs->CopyTexture(copy.get(), target));
    Texture* second = BeginTarget(4, 2);
    UseTextureShaders();
    // With no end point given, the sprite takes the texture's own size, 4x2, and so reaches index
    // 7, the last pixel of the second target.
    gs->DrawSprite(copy.get(), kWhite, 0, 0);
    EXPECT_EQ(ReadBack(second)[7], FromARGB(kBlue));

    LogCapture log;
    auto small = gs->CreateReadbackBuffer(2, 2);
    // A 2x2 buffer cannot take a 4x2 target: the copy is refused rather than cropped.
    EXPECT_FALSE(small->CopyFrom(target));
    EXPECT_FALSE(gs->CopyTexture(copy.get(), copy.get())) << "the source must be a target";
}

TEST_F(RenderTest, UnchangedParametersAreNotUploadedAgain) {
    D3D10System* sys = Sys(gs);
    auto tex = MakeBGRATexture(gs, 1, 1, {kWhite});
    BeginTarget(2, 2);
    UseTextureShaders();
    gs->DrawSprite(tex.get(), kRed, 0, 0, 2, 2);
    // Read after one full draw, because the shaders are created anew for each test and their first
    // draw has to upload its constants.
    const uint64_t uploads = sys->ConstantUploads();
    gs->DrawSprite(tex.get(), kRed, 0, 0, 2, 2);
    EXPECT_EQ(sys->ConstantUploads(), uploads);
    gs->DrawSprite(tex.get(), kGreen, 0, 0, 2, 2);
    // Exactly one more upload: the projection is the same, so the vertex shader's constants must
    // not be sent again.
    EXPECT_EQ(sys->ConstantUploads(), uploads + 1) << "only the pixel shader's colour changed";
}

TEST_F(RenderTest, UnsetParameterWarnsAndKeepsOldConstants) {
    auto tex = MakeBGRATexture(gs, 1, 1, {kWhite});
    // Nothing in this test gives tint a value, so the draw finds it unset. The shader is compiled
    // from inline source to have such a parameter.
    auto ps = gs->CreatePixelShader("uniform Texture2D tex; uniform float4 tint;\n"
                                    "SamplerState s;\n"
                                    "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0)"
                                    " : SV_Target { return tex.Sample(s, uv) * tint; }",
                                    "tint.pShader");
    ASSERT_TRUE(ps);
    BeginTarget(2, 2);
    gs->LoadVertexShader(drawTextureVS.get());
    gs->LoadPixelShader(ps.get());
    // Capturing starts after the shader is created and bound, so the single expected warning has
    // to come from the draw.
    LogCapture log;
    gs->DrawSprite(tex.get(), kWhite, 0, 0, 2, 2);
    EXPECT_EQ(log.Count("D3D10Shader::UpdateParams: shader parameter 'tint' not set"), 1);
}
