// The CPU renderer against the GL one (Mesa): the same scenes drawn through both must give
// the same pictures. Colour channels agree within 1 where every sample lands on a texel
// centre and within 2 where bilinear sampling falls between texels: pixman weighs the four
// texels with 7-bit weights, llvmpipe with more, which moves a sample by up to about
// 1/256 of the difference between neighbours per axis. (Between neighbours of full
// contrast, 0 next to 255, that reaches 3; the patterns here are smooth with fine noise,
// like captured pictures.) Alpha is not compared: GL leaves the source's alpha in the
// target, pixman the accumulated one, and nothing reads a composed frame's alpha.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/cpu/cpu.h"
#include "graphics/cpu/cpu_kernels.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"
#include "video/convert/convert.h"

namespace {

constexpr uint32_t kWidth = 192, kHeight = 108;

// Smooth colours with some fine detail, so sampling errors show.
std::vector<uint32_t> Pattern(uint32_t w, uint32_t h, uint32_t seed, int alphaMode) {
    std::vector<uint32_t> px(size_t(w) * h);
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const uint32_t noise = (state >> 24) & 0x1F;
            const uint32_t r = std::min(x * 224 / std::max(w - 1, 1u) + noise, 255u);
            const uint32_t g = (y * 255 / std::max(h - 1, 1u)) & 0xFF;
            const uint32_t b = std::min(((x + y) * 3 + seed * 40) % 224 + noise, 255u);
            uint32_t a = 255;
            if (alphaMode == 1)
                a = 128; // uniform translucency
            else if (alphaMode == 2)
                a = (x * 7 + y * 3) & 0xFF; // varying, drawn unscaled only
            else if (alphaMode == 3)
                a = 0; // a capture's unused byte
            px[size_t(y) * w + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return px;
}

struct Backend {
    std::string name;
    std::unique_ptr<GraphicsSystem> gs;
    std::unique_ptr<Shader> vs, drawPS, alphaIgnorePS, colorKeyPS, solidVS, solidPS;
    std::unique_ptr<Shader> convertPS[5];
    std::unique_ptr<SamplerState> point, linear, wrap;
    std::unique_ptr<Texture> opaque, translucent, varying, capture, small, gdi;
    std::unique_ptr<Texture> target, converted;
};

const char* kConversionShaders[5] = {
    "shaders/DrawYUVTexture.pShader", "shaders/DownscaleYUV1.5.pShader",
    "shaders/DownscaleYUV2.pShader", "shaders/DownscaleYUV2.25.pShader",
    "shaders/DownscaleYUV3.pShader"};
const float kFactors[5] = {1.0f, 1.5f, 2.0f, 2.25f, 3.0f};

std::unique_ptr<Texture> MakeTexture(GraphicsSystem* gs, uint32_t w, uint32_t h,
                                     const std::vector<uint32_t>& px) {
    return gs->CreateTexture(w, h, ColorFormat::BGRA, px.data(), false, true);
}

void PrepareBackend(Backend& b) {
    GraphicsSystem* gs = b.gs.get();
    GS = gs;
    b.vs = gs->CreateVertexShaderFromFile("shaders/DrawTexture.vShader");
    b.drawPS = gs->CreatePixelShaderFromFile("shaders/DrawTexture.pShader");
    b.alphaIgnorePS = gs->CreatePixelShaderFromFile("shaders/AlphaIgnore.pShader");
    b.colorKeyPS = gs->CreatePixelShaderFromFile("shaders/ColorKey_RGB.pShader");
    b.solidVS = gs->CreateVertexShaderFromFile("shaders/DrawSolid.vShader");
    b.solidPS = gs->CreatePixelShaderFromFile("shaders/DrawSolid.pShader");
    for (int i = 0; i < 5; ++i)
        b.convertPS[i] = gs->CreatePixelShaderFromFile(kConversionShaders[i]);
    SamplerInfo info;
    info.filter = FilterType::Point;
    b.point = gs->CreateSamplerState(info);
    info.filter = FilterType::Linear;
    b.linear = gs->CreateSamplerState(info);
    info.addressU = info.addressV = AddressMode::Wrap;
    b.wrap = gs->CreateSamplerState(info);
    b.opaque = MakeTexture(gs, kWidth, kHeight, Pattern(kWidth, kHeight, 1, 0));
    b.translucent = MakeTexture(gs, 60, 40, Pattern(60, 40, 2, 1));
    b.varying = MakeTexture(gs, 50, 30, Pattern(50, 30, 3, 2));
    b.capture = MakeTexture(gs, 80, 50, Pattern(80, 50, 4, 3));
    b.small = MakeTexture(gs, 24, 18, Pattern(24, 18, 5, 0));
    // A "GDI" texture as the text source fills it: premultiplied Cairo bytes.
    b.gdi = gs->CreateGDITexture(40, 20);
    GDISurface surface;
    if (b.gdi && b.gdi->GetDC(surface)) {
        for (uint32_t y = 0; y < surface.height; ++y)
            for (uint32_t x = 0; x < surface.width; ++x) {
                const uint32_t a = (x * 13 + y * 5) & 0xFF;
                const uint32_t c = a * ((x * 9) & 0xFF) / 255;
                auto* p = reinterpret_cast<uint32_t*>(surface.data + y * surface.pitch) + x;
                *p = a << 24 | c << 16 | (a / 2) << 8 | (a / 3);
            }
        b.gdi->ReleaseDC();
    }
    b.target = gs->CreateRenderTarget(kWidth, kHeight, ColorFormat::BGRA, false);
}

std::vector<uint8_t> ReadBack(GraphicsSystem* gs, Texture* target, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out;
    auto rb = gs->CreateReadbackBuffer(w, h);
    const uint8_t* data = nullptr;
    uint32_t pitch = 0;
    if (!rb || !rb->CopyFrom(target) || !rb->Map(data, pitch))
        return out;
    out.resize(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        std::copy(data + size_t(y) * pitch, data + size_t(y) * pitch + w * 4,
                  out.begin() + ptrdiff_t(y) * w * 4);
    rb->Unmap();
    return out;
}

void Begin(Backend& b) {
    GraphicsSystem* gs = b.gs.get();
    GS = gs;
    gs->SetRenderTarget(b.target.get());
    gs->Ortho(0, float(kWidth), float(kHeight), 0, -100, 100);
    gs->SetViewport(0, 0, float(kWidth), float(kHeight));
    gs->SetScissorRect(nullptr);
    gs->ClearColorBuffer(0xFF000000);
    gs->EnableBlending(true);
    gs->BlendFunction(BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f);
    gs->LoadVertexShader(b.vs.get());
    gs->LoadPixelShader(b.drawPS.get());
}

using SceneFn = std::function<void(Backend&)>;

struct Scene {
    const char* name;
    int tolerance;
    SceneFn draw;
};

void Draw(Backend& b, Texture* t, uint32_t color, float x, float y, float x2, float y2) {
    b.gs->DrawSprite(t, color, x, y, x2, y2);
}

// The demo scene's parts and every shader, blend and sampling the engine and sources use.
const std::vector<Scene>& Scenes() {
    static const std::vector<Scene> scenes = {
        {"opaque_copy", 1,
         [](Backend& b) {
             b.gs->LoadSamplerState(b.point.get(), 0);
             Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
         }},
        {"translucent_overlay", 1,
         [](Backend& b) {
             Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
             Draw(b, b.translucent.get(), 0xFFFFFFFF, 20, 10, 80, 50);
             Draw(b, b.varying.get(), 0xFFFFFFFF, 100, 60, 150, 90);
         }},
        {"opacity", 1,
         [](Backend& b) {
             Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
             Draw(b, b.small.get(), 0x80FFFFFF, 30, 30, 54, 48);
             Draw(b, b.translucent.get(), 0x40FFFFFF, 90, 20, 150, 60);
         }},
        {"scaled_fractional_bilinear", 2,
         [](Backend& b) {
             b.gs->LoadSamplerState(b.linear.get(), 0);
             Draw(b, b.small.get(), 0xFFFFFFFF, 10.3f, 20.6f, 10.3f + 24 * 1.7f, 20.6f + 18 * 2.3f);
             Draw(b, b.opaque.get(), 0xFFFFFFFF, 90.5f, 5.25f, 90.5f + kWidth / 2.1f,
                  5.25f + kHeight / 1.9f);
             Draw(b, b.translucent.get(), 0xC0FFFFFF, 60.7f, 60.2f, 120.1f, 100.9f);
         }},
        {"scaled_point", 1,
         [](Backend& b) {
             b.gs->LoadSamplerState(b.point.get(), 0);
             Draw(b, b.small.get(), 0xFFFFFFFF, 10, 20, 10 + 24 * 3, 20 + 18 * 2);
         }},
        {"alpha_ignore", 2,
         [](Backend& b) {
             b.gs->LoadPixelShader(b.alphaIgnorePS.get());
             b.gs->LoadSamplerState(b.point.get(), 0);
             Draw(b, b.capture.get(), 0xFFFFFFFF, 5, 5, 85, 55);
             b.gs->LoadSamplerState(b.linear.get(), 0);
             Draw(b, b.capture.get(), 0x99FFFFFF, 90.5f, 40.5f, 180, 100);
         }},
        {"color_key", 2,
         [](Backend& b) {
             Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
             Shader* ck = b.colorKeyPS.get();
             b.gs->LoadPixelShader(ck);
             b.gs->LoadSamplerState(b.point.get(), 0);
             ck->SetColor(ck->GetParameter(2), 0xFF808080u);
             ck->SetFloat(ck->GetParameter(3), 0.25f);
             ck->SetFloat(ck->GetParameter(4), 0.2f);
             Draw(b, b.capture.get(), 0xFFFFFFFF, 10, 10, 90, 60);
             ck->SetFloat(ck->GetParameter(4), 0.0f);
             Draw(b, b.small.get(), 0xB0FFFFFF, 100, 50, 148, 86);
         }},
        {"gdi_text", 1,
         [](Backend& b) {
             Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
             Draw(b, b.gdi.get(), 0xFFFFFFFF, 30, 40, 70, 60);
         }},
        {"scrolling_wrap", 2,
         [](Backend& b) {
             b.gs->LoadSamplerState(b.wrap.get(), 0);
             b.gs->DrawSpriteEx(b.small.get(), 0xFFFFFFFF, 10, 10, 106, 46, 0.375f, 0.0f, 1.375f,
                                1.0f);
         }},
        {"replace_blend", 1,
         [](Backend& b) {
             Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
             b.gs->BlendFunction(BlendType::One, BlendType::Zero);
             Draw(b, b.translucent.get(), 0xFFFFFFFF, 20, 20, 80, 60);
             b.gs->EnableBlending(false);
             Draw(b, b.varying.get(), 0x80FFFFFF, 100, 40, 150, 70);
         }},
        {"view_matrix", 2,
         [](Backend& b) {
             b.gs->MatrixPush();
             b.gs->MatrixTranslate(15.5f, 7.0f);
             b.gs->MatrixScale(1.5f, 1.25f);
             Draw(b, b.small.get(), 0xFFFFFFFF, 0, 0, 24, 18);
             b.gs->MatrixPop();
         }},
        {"scissor", 1,
         [](Backend& b) {
             const GSRect rect{40, 30, 50, 20};
             b.gs->SetScissorRect(&rect);
             b.gs->LoadSamplerState(b.point.get(), 0);
             Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
             b.gs->SetScissorRect(nullptr);
         }},
    };
    return scenes;
}

// The cross-fade as the video loop draws it: the old frame replaced, the new one over it
// with the transition level as factor.
void CrossFade(Backend& b, float level) {
    b.gs->LoadSamplerState(b.point.get(), 0);
    b.gs->BlendFunction(BlendType::One, BlendType::Zero);
    Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
    b.gs->BlendFunction(BlendType::Factor, BlendType::InvFactor, level);
    b.gs->LoadSamplerState(b.linear.get(), 0);
    Draw(b, b.small.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
}

class CPUEquivalence : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        unsetenv("DISPLAY");
        GraphicsWindowInfo info;
        info.width = 64;
        info.height = 64;
        gl = std::make_unique<Backend>();
        gl->name = "gl";
        gl->gs = CreateD3D10System(info);
        PrepareBackend(*gl);
        cpu = std::make_unique<Backend>();
        cpu->name = "cpu";
        cpu->gs = CreateCPUSystem(info);
        PrepareBackend(*cpu);
    }
    static void TearDownTestSuite() {
        GS = nullptr;
        cpu.reset();
        gl.reset();
    }

    // Max colour difference; the worst pixel in `where`.
    static int Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t width,
                       int channels, std::string& where) {
        int worst = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (channels == 3 && i % 4 == 3)
                continue;
            const int d = std::abs(int(a[i]) - int(b[i]));
            if (d > worst) {
                worst = d;
                const size_t px = i / 4;
                where = "pixel (" + std::to_string(px % width) + ", " + std::to_string(px / width) +
                        ") channel " + std::to_string(i % 4) + ": gl " + std::to_string(a[i]) +
                        ", cpu " + std::to_string(b[i]);
            }
        }
        return worst;
    }

    static std::vector<uint8_t> Compose(Backend& b, const SceneFn& draw) {
        Begin(b);
        draw(b);
        return ReadBack(b.gs.get(), b.target.get(), kWidth, kHeight);
    }

    static std::unique_ptr<Backend> gl, cpu;
};
std::unique_ptr<Backend> CPUEquivalence::gl, CPUEquivalence::cpu;

TEST_F(CPUEquivalence, ComposedFramesMatch) {
    for (const Scene& scene : Scenes()) {
        SCOPED_TRACE(scene.name);
        const auto a = Compose(*gl, scene.draw);
        const auto b = Compose(*cpu, scene.draw);
        ASSERT_EQ(a.size(), size_t(kWidth) * kHeight * 4);
        ASSERT_EQ(a.size(), b.size());
        std::string where;
        EXPECT_LE(Compare(a, b, kWidth, 3, where), scene.tolerance) << where;
    }
}

TEST_F(CPUEquivalence, CrossFadeAtThreeLevels) {
    for (float level : {0.25f, 0.5f, 0.8f}) {
        SCOPED_TRACE(level);
        auto draw = [level](Backend& b) { CrossFade(b, level); };
        const auto a = Compose(*gl, draw);
        const auto b = Compose(*cpu, draw);
        std::string where;
        EXPECT_LE(Compare(a, b, kWidth, 3, where), 2) << where;
    }
}

// Every conversion shader on a composed frame: the packed Y/Cb/Cr target and the 4:2:0
// planes made of it (GL: converted on the GPU, read back, Convert444To420; CPU: the
// renderer's own target and its fused kernel straight into planes).
TEST_F(CPUEquivalence, ConversionTargetsAndPlanesMatch) {
    const SceneFn scene = Scenes()[1].draw; // opaque picture with translucent overlays
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(kConversionShaders[i]);
        const uint32_t outW = uint32_t(float(kWidth) / kFactors[i]) & ~3u;
        const uint32_t outH = uint32_t(float(kHeight) / kFactors[i]) & ~1u;
        std::vector<uint8_t> packed[2];
        Backend* backends[2] = {gl.get(), cpu.get()};
        for (int k = 0; k < 2; ++k) {
            Backend& b = *backends[k];
            Begin(b);
            scene(b);
            auto yuvTarget = b.gs->CreateRenderTarget(outW, outH, ColorFormat::BGRA, false);
            ASSERT_TRUE(yuvTarget);
            b.gs->EnableBlending(false);
            b.gs->LoadPixelShader(b.convertPS[i].get());
            b.convertPS[i]->SetVector2(b.convertPS[i]->GetParameterByName("baseDimensionI"),
                                       Vect2(1.0f / kWidth, 1.0f / kHeight));
            b.gs->SetRenderTarget(yuvTarget.get());
            b.gs->Ortho(0, float(outW), float(outH), 0, -100, 100);
            b.gs->SetViewport(0, 0, float(outW), float(outH));
            b.gs->DrawSpriteEx(b.target.get(), 0xFFFFFFFF, 0, 0, float(outW), float(outH), 0, 0,
                               float(outW), float(outH));
            packed[k] = ReadBack(b.gs.get(), yuvTarget.get(), outW, outH);
            b.gs->SetRenderTarget(b.target.get());
        }
        std::string where;
        EXPECT_LE(Compare(packed[0], packed[1], outW, 3, where), 1) << where;

        // Planes: GL's packed frame through the 4:2:0 conversion, against the fused kernel
        // on the CPU renderer's composed frame.
        std::vector<uint8_t> planesGL(size_t(outW) * outH * 3 / 2), planesCPU(planesGL.size());
        auto planesOf = [&](std::vector<uint8_t>& buf) {
            Planes420 p;
            p.plane[0] = buf.data();
            p.plane[1] = buf.data() + size_t(outW) * outH;
            p.plane[2] = p.plane[1] + size_t(outW) * outH / 4;
            p.stride[0] = int(outW);
            p.stride[1] = p.stride[2] = int(outW / 2);
            return p;
        };
        ASSERT_TRUE(Convert444To420(packed[0].data(), int(outW), int(outW * 4), 0, int(outH),
                                    planesOf(planesGL), ConvertPath::Plain));
        Begin(*cpu);
        scene(*cpu);
        const auto frame = ReadBack(cpu->gs.get(), cpu->target.get(), kWidth, kHeight);
        Downscale factor;
        ASSERT_TRUE(DownscaleFromFactor(kFactors[i], factor));
        const Planes420 p = planesOf(planesCPU);
        YUVPlanes out;
        for (int k = 0; k < 3; ++k) {
            out.plane[k] = p.plane[k];
            out.stride[k] = p.stride[k];
        }
        ConvertScratch scratch;
        ConvertRows420({frame.data(), int(kWidth * 4), int(kWidth), int(kHeight)}, factor,
                       int(outW), 0, int(outH), out, scratch, BestKernelPath());
        int worst = 0;
        for (size_t j = 0; j < planesGL.size(); ++j)
            worst = std::max(worst, std::abs(int(planesGL[j]) - int(planesCPU[j])));
        EXPECT_LE(worst, 1);
    }
}

// The cross-fade in the conversion pass, as the video loop draws it during a transition.
TEST_F(CPUEquivalence, ConversionCrossFadeMatches) {
    const uint32_t outW = 128, outH = 72; // 1.5
    std::vector<uint8_t> packed[2];
    Backend* backends[2] = {gl.get(), cpu.get()};
    for (int k = 0; k < 2; ++k) {
        Backend& b = *backends[k];
        Begin(b);
        Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
        auto old = b.gs->CreateTexture(kWidth, kHeight, ColorFormat::BGRA, nullptr, false, true);
        ASSERT_TRUE(b.gs->CopyTexture(old.get(), b.target.get()));
        Draw(b, b.small.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
        auto yuvTarget = b.gs->CreateRenderTarget(outW, outH, ColorFormat::BGRA, false);
        b.gs->LoadPixelShader(b.convertPS[1].get());
        b.convertPS[1]->SetVector2(b.convertPS[1]->GetParameterByName("baseDimensionI"),
                                   Vect2(1.0f / kWidth, 1.0f / kHeight));
        b.gs->SetRenderTarget(yuvTarget.get());
        b.gs->Ortho(0, float(outW), float(outH), 0, -100, 100);
        b.gs->SetViewport(0, 0, float(outW), float(outH));
        b.gs->BlendFunction(BlendType::One, BlendType::Zero);
        b.gs->DrawSpriteEx(old.get(), 0xFFFFFFFF, 0, 0, float(outW), float(outH), 0, 0, float(outW),
                           float(outH));
        b.gs->BlendFunction(BlendType::Factor, BlendType::InvFactor, 0.4f);
        b.gs->DrawSpriteEx(b.target.get(), 0xFFFFFFFF, 0, 0, float(outW), float(outH), 0, 0,
                           float(outW), float(outH));
        packed[k] = ReadBack(b.gs.get(), yuvTarget.get(), outW, outH);
        b.gs->SetRenderTarget(b.target.get());
    }
    std::string where;
    EXPECT_LE(Compare(packed[0], packed[1], outW, 3, where), 2) << where;
}

} // namespace
