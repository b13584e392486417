// The colour-conversion shaders against a reference computed here: BT.709 limited range of
// the exact area average each output pixel covers, Y in green, Cb in blue, Cr in red.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gl_test_fixture.h"

namespace {

// Draws a known picture through each conversion shader, reads the packed result back and compares
// it with values worked out in doubles on the CPU. The parameterised test fills a main target from
// BasePixel, converts it at one of five factors and checks each output pixel against Reference,
// applied to the average of the source area under that pixel. A second test converts five plain
// colours and compares them with fixed byte values. The GL system, the plain texture shaders and
// the target helpers come from the GLTest fixture.
struct YCbCr {
    double y, cb, cr;
};

// Takes channels from 0 to 1. The divisors are 1 minus the luma weight of blue and of red, so pure
// blue gives Cb = 128 + 112 = 240 and pure red gives the same for Cr. The result is left unrounded
// for the caller.
YCbCr Reference(double r, double g, double b) {
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {16.0 + 219.0 * luma, 128.0 + 112.0 * (b - luma) / 0.9278,
            128.0 + 112.0 * (r - luma) / 0.7874};
}

// A base frame with detail at every scale: a gradient with a hashed pattern on top.
uint32_t BasePixel(uint32_t x, uint32_t y) {
    // Unsigned arithmetic wraps, so the hash is the same on each run. Separate bits of it add up
    // to 31 to red, 63 to green and 127 to blue.
    const uint32_t h = (x * 73856093u) ^ (y * 19349663u);
    const uint32_t r = (x * 7 + (h & 31)) & 0xFF;
    const uint32_t g = (y * 13 + ((h >> 5) & 63)) & 0xFF;
    const uint32_t b = ((x + y) * 5 + ((h >> 11) & 127)) & 0xFF;
    return 0xFF000000 | r << 16 | g << 8 | b;
}

struct ConversionCase {
    const char* file;
    double factor;
};

} // namespace

class ConversionTest : public GLTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, MatchesTheAreaAveragedReference) {
    const ConversionCase& c = GetParam();
    // 72 x 36 divides evenly by each of the five factors (2.25 gives 32 x 16), so the output
    // covers the whole picture and the masks below cut nothing off.
    const uint32_t baseW = 72, baseH = 36;
    std::vector<uint32_t> base(baseW * baseH);
    for (uint32_t y = 0; y < baseH; ++y)
        for (uint32_t x = 0; x < baseW; ++x)
            base[y * baseW + x] = BasePixel(x, y);
    // The main render target the video loop converts from.
    auto source = MakeBGRATexture(gs, baseW, baseH, base);
    auto mainTarget = gs->CreateRenderTarget(baseW, baseH, ColorFormat::BGRA, false);
    ASSERT_TRUE(gs->CopyTexture(mainTarget.get(), source.get()) == false)
        << "CopyTexture reads only from render targets";
    gs->SetRenderTarget(mainTarget.get());
    gs->Ortho(0, float(baseW), float(baseH), 0, -100, 100);
    gs->SetViewport(0, 0, float(baseW), float(baseH));
    UseTextureShaders();
    gs->DrawSprite(source.get(), 0xFFFFFFFF, 0, 0);

    // Sizes as the session computes them.
    const uint32_t scaledW = uint32_t(baseW / c.factor), scaledH = uint32_t(baseH / c.factor);
    const uint32_t outW = scaledW & ~3u, outH = scaledH & ~1u;
    auto ps = gs->CreatePixelShaderFromFile((std::string("shaders/") + c.file).c_str());
    ASSERT_TRUE(ps);
    Texture* target = BeginTarget(outW, outH);
    gs->LoadVertexShader(drawTextureVS.get());
    gs->LoadPixelShader(ps.get());
    ps->SetVector2(ps->GetParameterByName("baseDimensionI"),
                   Vect2(1.0f / float(baseW), 1.0f / float(baseH)));
    // The texture coordinates run over output pixels, 0 to outW and 0 to outH, not from 0 to 1.
    gs->DrawSpriteEx(mainTarget.get(), 0xFFFFFFFF, 0, 0, float(outW), float(outH), 0, 0,
                     float(outW), float(outH));
    auto px = ReadBack(target);
    ASSERT_EQ(px.size(), size_t(outW) * outH);

    int worst = 0;
    for (uint32_t oy = 0; oy < outH; ++oy)
        for (uint32_t ox = 0; ox < outW; ++ox) {
            // Exact box average over [ox*f, (ox+1)*f) x [oy*f, (oy+1)*f).
            double sum[3] = {0, 0, 0}, weight = 0;
            // At factor 1.5, output column 1 covers 1.5 to 3.0: half of texel 1 and the whole of
            // texel 2, so their weights across are 0.5 and 1.
            const double x0 = ox * c.factor, x1 = x0 + c.factor;
            const double y0 = oy * c.factor, y1 = y0 + c.factor;
            for (uint32_t y = uint32_t(y0); y < baseH && y < y1; ++y)
                for (uint32_t x = uint32_t(x0); x < baseW && x < x1; ++x) {
                    const double w = (std::min(x1, x + 1.0) - std::max(x0, double(x))) *
                                     (std::min(y1, y + 1.0) - std::max(y0, double(y)));
                    if (w <= 0)
                        continue;
                    const uint32_t p = base[y * baseW + x];
                    sum[0] += w * ((p >> 16) & 0xFF) / 255.0;
                    sum[1] += w * ((p >> 8) & 0xFF) / 255.0;
                    sum[2] += w * (p & 0xFF) / 255.0;
                    weight += w;
                }
            const YCbCr ref = Reference(sum[0] / weight, sum[1] / weight, sum[2] / weight);
            const Pixel got = px[oy * outW + ox];
            const int dy = std::abs(int(got.g) - int(std::lround(ref.y)));
            const int dcb = std::abs(int(got.b) - int(std::lround(ref.cb)));
            const int dcr = std::abs(int(got.r) - int(std::lround(ref.cr)));
            worst = std::max({worst, dy, dcb, dcr});
            ASSERT_LE(std::max({dy, dcb, dcr}), 1)
                << c.file << " at " << ox << "," << oy << ": Y " << int(got.g) << " vs " << ref.y
                << ", Cb " << int(got.b) << " vs " << ref.cb << ", Cr " << int(got.r) << " vs "
                << ref.cr;
        }
    // Reached only when no pixel failed the assertion above, so the recorded value is 0 or 1.
    RecordProperty("worst_difference", worst);
}

INSTANTIATE_TEST_SUITE_P(Shaders, ConversionTest,
                         ::testing::Values(ConversionCase{"DrawYUVTexture.pShader", 1.0},
                                           ConversionCase{"DownscaleYUV1.5.pShader", 1.5},
                                           ConversionCase{"DownscaleYUV2.pShader", 2.0},
                                           ConversionCase{"DownscaleYUV2.25.pShader", 2.25},
                                           ConversionCase{"DownscaleYUV3.pShader", 3.0}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // DownscaleYUV1.5.pShader becomes DownscaleYUV1_5_pShader.
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (ch == '.')
                                     ch = '_';
                             return name;
                         });

TEST_F(GLTest, ConversionOfKnownColours) {
    // Limited-range endpoints: black 16/128/128, white 235/128/128, and pure primaries.
    struct Case {
        // Red, for example: Y = 16 + 219 * 0.2126 = 62.6, so 63; Cb = 128 - 112 * 0.2126 / 0.9278
        // = 102.3, so 102; Cr = 240.
        uint32_t argb;
        int y, cb, cr;
    } cases[] = {{0xFF000000, 16, 128, 128},
                 {0xFFFFFFFF, 235, 128, 128},
                 {0xFFFF0000, 63, 102, 240},
                 {0xFF00FF00, 173, 42, 26},
                 {0xFF0000FF, 32, 240, 118}};
    std::vector<uint32_t> colours;
    for (const auto& c : cases)
        colours.push_back(c.argb);
    const uint32_t n = uint32_t(colours.size());
    // One texel per colour in a single row, converted at factor 1, so px[i] belongs to cases[i].
    auto source = MakeBGRATexture(gs, n, 1, colours);
    auto ps = gs->CreatePixelShaderFromFile("shaders/DrawYUVTexture.pShader");
    Texture* target = BeginTarget(n, 1);
    gs->LoadVertexShader(drawTextureVS.get());
    gs->LoadPixelShader(ps.get());
    ps->SetVector2(ps->GetParameterByName("baseDimensionI"), Vect2(1.0f / float(n), 1.0f));
    gs->DrawSpriteEx(source.get(), 0xFFFFFFFF, 0, 0, float(n), 1, 0, 0, float(n), 1);
    auto px = ReadBack(target);
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_NEAR(px[i].g, cases[i].y, 1) << std::hex << cases[i].argb;
        EXPECT_NEAR(px[i].b, cases[i].cb, 1) << std::hex << cases[i].argb;
        EXPECT_NEAR(px[i].r, cases[i].cr, 1) << std::hex << cases[i].argb;
    }
}
