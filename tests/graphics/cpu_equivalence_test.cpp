// The CPU renderer against the GL one (Mesa): the same scenes drawn through both must give
// the same pictures. Colour channels agree within 1 where every sample lands on a texel
// centre and within 2 where bilinear sampling falls between texels: pixman weighs the four
// texels with 7-bit weights, llvmpipe with more, which moves a sample by up to about
// 1/256 of the difference between neighbours per axis. (Between neighbours of full
// contrast, 0 next to 255, that reaches 3; the patterns here are smooth with fine noise,
// like captured pictures.) Alpha is not compared: GL leaves the source's alpha in the
// target, pixman the accumulated one, and nothing reads a composed frame's alpha.
#include <gtest/gtest.h>

#include <algorithm>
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

// Draws the same pictures through a GL and a CPU graphics system, reads both targets back and
// compares them byte by byte. Each system sits in a Backend with its own shaders, samplers and
// textures, which PrepareBackend fills once for the suite. A frame then starts with Begin, which
// resets the drawing state and points the global GS at that backend, goes on with a scene's draws
// and ends in ReadBack. The later tests carry composed frames on through the Y/Cb/Cr conversion,
// the 4:2:0 planes, the camera shaders and the renderer's direct conversion.
constexpr uint32_t kWidth = 192, kHeight = 108;

// Smooth colours with some fine detail, so sampling errors show.
std::vector<uint32_t> Pattern(uint32_t w, uint32_t h, uint32_t seed, int alphaMode) {
    // The pixels depend only on the arguments, so both backends get identical textures and a
    // failure repeats on the next run.
    std::vector<uint32_t> px(size_t(w) * h);
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const uint32_t noise = (state >> 24) & 0x1F;
            // The ramp ends at 224 and the noise adds at most 31, so red reaches 255 without being
            // cut. The inner max keeps a picture one pixel wide from dividing by zero.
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

// Members are destroyed in reverse order, so the shaders, samplers and textures go before gs, the
// system that made them.
struct Backend {
    std::string name;
    std::unique_ptr<GraphicsSystem> gs;
    std::unique_ptr<Shader> vs, drawPS, alphaIgnorePS, colorKeyPS, solidVS, solidPS;
    // Index i goes with kConversionShaders[i] and kFactors[i].
    std::unique_ptr<Shader> convertPS[5];
    std::unique_ptr<SamplerState> point, linear, wrap;
    std::unique_ptr<Texture> opaque, translucent, varying, capture, small, gdi;
    std::unique_ptr<Texture> target, converted;
};

const char* kConversionShaders[5] = {
    "shaders/DrawYUVTexture.pShader", "shaders/DownscaleYUV1.5.pShader",
    "shaders/DownscaleYUV2.pShader", "shaders/DownscaleYUV2.25.pShader",
    "shaders/DownscaleYUV3.pShader"};
// Source pixels per output pixel, in the same order as the shader names above; the tests index
// both arrays with one number.
const float kFactors[5] = {1.0f, 1.5f, 2.0f, 2.25f, 3.0f};

// Only the pointer is handed on, so px must hold w * h pixels with no padding between rows.
std::unique_ptr<Texture> MakeTexture(GraphicsSystem* gs, uint32_t w, uint32_t h,
                                     const std::vector<uint32_t>& px) {
    return gs->CreateTexture(w, h, ColorFormat::BGRA, px.data(), false, true);
}

// Needs b.gs to be set already. It leaves GS pointing at this backend, so after the second call GS
// is the backend prepared last.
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
    // info still holds the linear filter from the line before, so this sampler both wraps and
    // interpolates.
    info.addressU = info.addressV = AddressMode::Wrap;
    b.wrap = gs->CreateSamplerState(info);
    // The same size as the target, so drawing it over the full frame maps each texel to one pixel.
    // The seeds differ to give each texture its own noise and blue ramp.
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
                // Premultiplied means no colour may exceed alpha. At x = 10, y = 14 alpha is 130 +
                // 70 = 200, red is 200 * 90 / 255 = 70, green is 100 and blue is 66.
                const uint32_t a = (x * 13 + y * 5) & 0xFF;
                const uint32_t c = a * ((x * 9) & 0xFF) / 255;
                // The row start is found before the cast, because the pitch is a distance between
                // rows while the final + x counts whole pixels.
                auto* p = reinterpret_cast<uint32_t*>(surface.data + y * surface.pitch) + x;
                *p = a << 24 | c << 16 | (a / 2) << 8 | (a / 3);
            }
        b.gdi->ReleaseDC();
    }
    b.target = gs->CreateRenderTarget(kWidth, kHeight, ColorFormat::BGRA, false);
}

// Returns the picture as tightly packed rows of 4 bytes per pixel, or an empty vector when the
// buffer, the copy or the mapping fails.
std::vector<uint8_t> ReadBack(GraphicsSystem* gs, Texture* target, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out;
    auto rb = gs->CreateReadbackBuffer(w, h);
    const uint8_t* data = nullptr;
    uint32_t pitch = 0;
    // The order matters: the target is copied into the buffer first, and only then is the buffer
    // mapped. A failure leaves nothing mapped, so returning here needs no Unmap.
    if (!rb || !rb->CopyFrom(target) || !rb->Map(data, pitch))
        return out;
    out.resize(size_t(w) * h * 4);
    // The mapped rows may lie further apart than w * 4 bytes, so each row is copied alone and the
    // padding dropped. Only then can Compare use one index for both backends.
    for (uint32_t y = 0; y < h; ++y)
        std::copy(data + size_t(y) * pitch, data + size_t(y) * pitch + w * 4,
                  out.begin() + ptrdiff_t(y) * w * 4);
    // data points into the mapping, so the copy has to be finished before this.
    rb->Unmap();
    return out;
}

// Scenes change blending, shader, scissor and target and do not put everything back, so each frame
// starts here and the result does not depend on the scene before. The samplers and the view matrix
// are not set here.
void Begin(Backend& b) {
    GraphicsSystem* gs = b.gs.get();
    GS = gs;
    gs->SetRenderTarget(b.target.get());
    // Top is 0 and bottom is kHeight, so scene coordinates are pixels counted from the top-left
    // corner.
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

// draw expects Begin to have run on the backend it gets. tolerance is the largest difference
// allowed in a single colour byte.
struct Scene {
    const char* name;
    int tolerance;
    SceneFn draw;
};

// x2 and y2 are the opposite corner, not a width and a height.
void Draw(Backend& b, Texture* t, uint32_t color, float x, float y, float x2, float y2) {
    b.gs->DrawSprite(t, color, x, y, x2, y2);
}

// The demo scene's parts and every shader, blend and sampling the engine and sources use.
const std::vector<Scene>& Scenes() {
    // Built on the first call and kept. Other tests take entries 0 and 1 by index, so a new scene
    // belongs after those two.
    static const std::vector<Scene> scenes = {
        {"opaque_copy", 1,
         [](Backend& b) {
             b.gs->LoadSamplerState(b.point.get(), 0);
             Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
         }},
        {"translucent_overlay", 1,
         [](Backend& b) {
             Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
             // 60 x 40 pixels for a 60 x 40 texture: the overlays are drawn unscaled, so samples
             // land on texel centres and a tolerance of 1 is enough.
             Draw(b, b.translucent.get(), 0xFFFFFFFF, 20, 10, 80, 50);
             Draw(b, b.varying.get(), 0xFFFFFFFF, 100, 60, 150, 90);
         }},
        {"opacity", 1,
         [](Backend& b) {
             Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
             Draw(b, b.small.get(), 0x80FFFFFF, 30, 30, 54, 48);
             // Two kinds of translucency meet here: the texture's own alpha of 128 and the draw
             // colour's alpha of 0x40, a quarter.
             Draw(b, b.translucent.get(), 0x40FFFFFF, 90, 20, 150, 60);
         }},
        {"scaled_fractional_bilinear", 2,
         [](Backend& b) {
             b.gs->LoadSamplerState(b.linear.get(), 0);
             // 24 * 1.7 = 40.8 pixels wide from x = 10.3, so neither edge falls on a pixel
             // boundary and samples land between texels.
             Draw(b, b.small.get(), 0xFFFFFFFF, 10.3f, 20.6f, 10.3f + 24 * 1.7f, 20.6f + 18 * 2.3f);
             Draw(b, b.opaque.get(), 0xFFFFFFFF, 90.5f, 5.25f, 90.5f + kWidth / 2.1f,
                  5.25f + kHeight / 1.9f);
             // 59.4 pixels for 60 texels: the sampling position drifts slowly across the texels,
             // so many different bilinear weights occur in one draw.
             Draw(b, b.translucent.get(), 0xC0FFFFFF, 60.7f, 60.2f, 120.1f, 100.9f);
         }},
        {"scaled_point", 1,
         [](Backend& b) {
             b.gs->LoadSamplerState(b.point.get(), 0);
             // Whole factors, 3 across and 2 down, keep pixel centres off the borders between
             // texels. Point sampling then has one clear answer for both renderers.
             Draw(b, b.small.get(), 0xFFFFFFFF, 10, 20, 10 + 24 * 3, 20 + 18 * 2);
         }},
        {"alpha_ignore", 2,
         [](Backend& b) {
             b.gs->LoadPixelShader(b.alphaIgnorePS.get());
             b.gs->LoadSamplerState(b.point.get(), 0);
             // The capture texture has alpha 0 throughout, so a shader that used that alpha would
             // leave the black background here.
             Draw(b, b.capture.get(), 0xFFFFFFFF, 5, 5, 85, 55);
             b.gs->LoadSamplerState(b.linear.get(), 0);
             // 89.5 x 59.5 pixels for an 80 x 50 texture, at an opacity of 0x99 / 255 = 0.6.
             Draw(b, b.capture.get(), 0x99FFFFFF, 90.5f, 40.5f, 180, 100);
         }},
        {"color_key", 2,
         [](Backend& b) {
             Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
             Shader* ck = b.colorKeyPS.get();
             b.gs->LoadPixelShader(ck);
             b.gs->LoadSamplerState(b.point.get(), 0);
             // These parameters are set by position, so the indices 2 to 4 must follow the order
             // in which the shader declares them.
             ck->SetColor(ck->GetParameter(2), 0xFF808080u);
             ck->SetFloat(ck->GetParameter(3), 0.25f);
             ck->SetFloat(ck->GetParameter(4), 0.2f);
             Draw(b, b.capture.get(), 0xFFFFFFFF, 10, 10, 90, 60);
             // Only parameter 4 changes; the key colour and parameter 3 stay as set above. The
             // second draw covers the value 0 together with a translucent draw colour.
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
             // u runs from 0.375 to 1.375, exactly one texture width. It passes 1.0 after 0.625 *
             // 96 = 60 pixels, at x = 70, where the picture starts again from its left edge.
             b.gs->DrawSpriteEx(b.small.get(), 0xFFFFFFFF, 10, 10, 106, 46, 0.375f, 0.0f, 1.375f,
                                1.0f);
         }},
        {"replace_blend", 1,
         [](Backend& b) {
             Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
             // The source replaces the target whatever its alpha, so the translucent texture has
             // to come out at full strength.
             b.gs->BlendFunction(BlendType::One, BlendType::Zero);
             Draw(b, b.translucent.get(), 0xFFFFFFFF, 20, 20, 80, 60);
             // The second way to replace: with blending off, neither the varying alpha nor the
             // 0x80 in the draw colour may mix in the background.
             b.gs->EnableBlending(false);
             Draw(b, b.varying.get(), 0x80FFFFFF, 100, 40, 150, 70);
         }},
        {"view_matrix", 2,
         [](Backend& b) {
             // Begin does not touch the view matrix, so the push and pop must pair up or later
             // scenes would be moved and scaled too. The 24 x 18 sprite comes out 36 x 22.5
             // pixels.
             b.gs->MatrixPush();
             b.gs->MatrixTranslate(15.5f, 7.0f);
             b.gs->MatrixScale(1.5f, 1.25f);
             Draw(b, b.small.get(), 0xFFFFFFFF, 0, 0, 24, 18);
             b.gs->MatrixPop();
         }},
        {"scissor", 1,
         [](Backend& b) {
             // Left, top, width and height: x from 40 to 90 and y from 30 to 50. Outside it the
             // black of Begin's clear has to remain in both pictures.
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
    // One and Zero make the old frame replace the cleared black, so the fade below starts from its
    // exact colours.
    b.gs->BlendFunction(BlendType::One, BlendType::Zero);
    Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
    // The result is new * level + old * (1 - level): with level 0.25, an old 200 under a new 100
    // gives 50 + 150 = 200 * 0.75 + 25 = 175.
    b.gs->BlendFunction(BlendType::Factor, BlendType::InvFactor, level);
    b.gs->LoadSamplerState(b.linear.get(), 0);
    Draw(b, b.small.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
}

// The two backends are static and shared by the suite's tests, so shaders and textures are built
// once. A test that changes state relies on the next one calling Begin.
class CPUEquivalence : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Taken away before the GL system is created, so that no X display is found through the
        // environment. It stays unset for the rest of the process.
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
        // GS points at one of the two systems without owning it, so it is cleared before they are
        // destroyed.
        GS = nullptr;
        cpu.reset();
        gl.reset();
    }

    // Max colour difference; the worst pixel in `where`.
    static int Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t width,
                       int channels, std::string& where) {
        // Pass GL's bytes as a and the CPU's as b, since the message names them so. where is
        // written only when a difference is found and stays as it was for equal pictures.
        int worst = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            // The fourth byte of each BGRA pixel is alpha; with channels at 3 it is left out.
            if (channels == 3 && i % 4 == 3)
                continue;
            const int d = std::abs(int(a[i]) - int(b[i]));
            // Only a larger difference replaces the last one, so where names the first pixel with
            // the worst value. With a width of 192, byte 1000 is pixel 250, reported as (58, 1)
            // channel 0.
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

    // One whole frame on one backend, from the reset to the bytes. The picture also stays in
    // b.target until the next Begin clears it.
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
        // Compare stops at the end of the shorter vector, so an empty readback would count as
        // equal. The sizes are therefore checked first.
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
        // The width is cut to a multiple of 4 and the height to an even number, so the half-size
        // colour planes come out whole. At 2.25, 192 / 2.25 = 85.3 becomes 84, and 108 / 2.25 = 48
        // stays.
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
            // The scene leaves blending on. The converted values must be written as they are, not
            // mixed with what the new target holds.
            b.gs->EnableBlending(false);
            b.gs->LoadPixelShader(b.convertPS[i].get());
            b.convertPS[i]->SetVector2(b.convertPS[i]->GetParameterByName("baseDimensionI"),
                                       Vect2(1.0f / kWidth, 1.0f / kHeight));
            // The composed frame is the source of the next draw, so drawing has to move away from
            // b.target first.
            b.gs->SetRenderTarget(yuvTarget.get());
            b.gs->Ortho(0, float(outW), float(outH), 0, -100, 100);
            b.gs->SetViewport(0, 0, float(outW), float(outH));
            // The coordinates end at outW, not at the uncut width, so the scale stays exact: 84
            // columns at 2.25 read 189 of the 192 source columns.
            b.gs->DrawSpriteEx(b.target.get(), 0xFFFFFFFF, 0, 0, float(outW), float(outH), 0, 0,
                               float(outW), float(outH));
            packed[k] = ReadBack(b.gs.get(), yuvTarget.get(), outW, outH);
            // yuvTarget is destroyed at the end of this pass, so the backend must not still be
            // drawing into it.
            b.gs->SetRenderTarget(b.target.get());
        }
        std::string where;
        EXPECT_LE(Compare(packed[0], packed[1], outW, 3, where), 1) << where;

        // Planes: GL's packed frame through the 4:2:0 conversion, against the fused kernel
        // on the CPU renderer's composed frame.
        std::vector<uint8_t> planesGL(size_t(outW) * outH * 3 / 2), planesCPU(planesGL.size());
        // Lays three planes out in one buffer: full-size luma, then two colour planes of a quarter
        // each. For 128 x 72 they start at 0, 9216 and 11520, and the buffer ends at 13824.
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
        // Composes the frame again from the reset, since the conversion above changed the shader,
        // blending, projection and viewport.
        Begin(*cpu);
        scene(*cpu);
        const auto frame = ReadBack(cpu->gs.get(), cpu->target.get(), kWidth, kHeight);
        Downscale factor;
        // The kernel takes a Downscale value, not a number, so each entry of kFactors has to have
        // a counterpart.
        ASSERT_TRUE(DownscaleFromFactor(kFactors[i], factor));
        const Planes420 p = planesOf(planesCPU);
        YUVPlanes out;
        for (int k = 0; k < 3; ++k) {
            out.plane[k] = p.plane[k];
            out.stride[k] = p.stride[k];
        }
        ConvertScratch scratch;
        // The source is described by its bytes, its row length of 192 * 4 = 768 and its size. Rows
        // 0 to outH are converted in one call, on the path BestKernelPath gives, while the GL side
        // used Plain.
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
        // The snapshot must be taken before the next draw, which covers the whole target with the
        // second picture.
        ASSERT_TRUE(b.gs->CopyTexture(old.get(), b.target.get()));
        Draw(b, b.small.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
        auto yuvTarget = b.gs->CreateRenderTarget(outW, outH, ColorFormat::BGRA, false);
        b.gs->LoadPixelShader(b.convertPS[1].get());
        b.convertPS[1]->SetVector2(b.convertPS[1]->GetParameterByName("baseDimensionI"),
                                   Vect2(1.0f / kWidth, 1.0f / kHeight));
        b.gs->SetRenderTarget(yuvTarget.get());
        b.gs->Ortho(0, float(outW), float(outH), 0, -100, 100);
        b.gs->SetViewport(0, 0, float(outW), float(outH));
        // Begin left blending on, so One and Zero are needed for the old frame to replace the
        // target's contents.
        b.gs->BlendFunction(BlendType::One, BlendType::Zero);
        b.gs->DrawSpriteEx(old.get(), 0xFFFFFFFF, 0, 0, float(outW), float(outH), 0, 0, float(outW),
                           float(outH));
        // The fade mixes values that are already converted: 0.4 of the new frame's Y/Cb/Cr and 0.6
        // of the old one's.
        b.gs->BlendFunction(BlendType::Factor, BlendType::InvFactor, 0.4f);
        b.gs->DrawSpriteEx(b.target.get(), 0xFFFFFFFF, 0, 0, float(outW), float(outH), 0, 0,
                           float(outW), float(outH));
        packed[k] = ReadBack(b.gs.get(), yuvTarget.get(), outW, outH);
        b.gs->SetRenderTarget(b.target.get());
    }
    std::string where;
    EXPECT_LE(Compare(packed[0], packed[1], outW, 3, where), 2) << where;
}

// The camera's pictures through its own shaders: packed 4:2:2 and three planes, both value
// ranges, scaled, flipped, an odd width and the chroma key. The CPU renderer converts the
// picture at its own size and then samples it; GL samples Y/Cb/Cr and converts. At texel
// centres that is the same sum in another order; scaled, the colour samples blend converted
// neighbours rather than converting blended values, which the matrix's gain (up to 2.0 for
// blue from Cb in limited range) turns into a few steps between neighbours. Where the key
// fades a pixel in, its alpha grows by 1/blend (5 here) per step of chroma distance, so a
// step of rounding in a sampled chroma moves that pixel by up to 5.
TEST_F(CPUEquivalence, CameraPicturesMatch) {
    constexpr int kCamW = 64, kCamH = 36;
    // One set per backend, with the same index as backends below, because a shader or texture
    // belongs to the system that created it.
    struct Camera {
        std::unique_ptr<Shader> packedPS, planarPS;
        std::unique_ptr<Texture> packed, planes[3];
    } cams[2];
    // Smooth camera-like values with a little noise, inside the limited range.
    auto value = [](int x, int y, int channel) {
        const uint32_t hash =
            uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(channel) * 83492791u;
        // The top 4 bits give 0 to 15. With it luma stays within 16 to 227, Cb within 40 to 220
        // and Cr within 54 to 235, so the casts to a byte lose nothing.
        const int noise = int(hash >> 28);
        switch (channel) {
        case 0:
            return 16 + x * 200 / kCamW + noise;
        case 1:
            return 40 + y * 170 / kCamH + noise;
        default:
            return 220 - (x + y) * 170 / (kCamW + kCamH) + noise;
        }
    };
    std::vector<uint8_t> yuyv(size_t(kCamW) * kCamH * 2);
    std::vector<uint8_t> planes[3] = {std::vector<uint8_t>(size_t(kCamW) * kCamH),
                                      std::vector<uint8_t>(size_t(kCamW / 2) * kCamH / 2),
                                      std::vector<uint8_t>(size_t(kCamW / 2) * kCamH / 2)};
    for (int y = 0; y < kCamH; ++y)
        for (int x = 0; x < kCamW; ++x) {
            uint8_t* p = yuyv.data() + size_t(y) * kCamW * 2 + size_t(x) * 2;
            p[0] = uint8_t(value(x, y, 0));
            // Two neighbouring pixels share one colour sample, taken at the even x. Even pixels
            // carry Cb and odd ones Cr, which gives the byte order Y, Cb, Y, Cr.
            p[1] = uint8_t(value(x & ~1, y, x % 2 ? 2 : 1));
            planes[0][size_t(y) * kCamW + size_t(x)] = uint8_t(value(x, y, 0));
        }
    for (int y = 0; y < kCamH / 2; ++y)
        for (int x = 0; x < kCamW / 2; ++x)
            for (int c = 1; c < 3; ++c)
                planes[c][size_t(y) * (kCamW / 2) + size_t(x)] = uint8_t(value(x * 2, y * 2, c));
    Backend* backends[2] = {gl.get(), cpu.get()};
    for (int k = 0; k < 2; ++k) {
        GraphicsSystem* gs = backends[k]->gs.get();
        GS = gs;
        cams[k].packedPS = gs->CreatePixelShaderFromFile("shaders/CameraYUYV.pShader");
        cams[k].planarPS = gs->CreatePixelShaderFromFile("shaders/CameraYUVPlanar.pShader");
        // One RGBA texel holds two pixels: luma in red and blue, Cb in green, Cr in alpha. The
        // texture is therefore 32 wide for a picture of 64, with the same 128 bytes per row.
        cams[k].packed =
            gs->CreateTexture(kCamW / 2, kCamH, ColorFormat::RGBA, yuyv.data(), false, true);
        cams[k].planes[0] =
            gs->CreateTexture(kCamW, kCamH, ColorFormat::Grayscale, planes[0].data(), false, true);
        for (int c = 1; c < 3; ++c)
            cams[k].planes[c] = gs->CreateTexture(kCamW / 2, kCamH / 2, ColorFormat::Grayscale,
                                                  planes[c].data(), false, true);
        ASSERT_TRUE(cams[k].packedPS && cams[k].planarPS && cams[k].packed && cams[k].planes[0] &&
                    cams[k].planes[1] && cams[k].planes[2]);
    }
    struct Case {
        const char* what;
        bool bPlanar;
        bool bFullRange;
        // Needed because the packed texture is only half as wide as the picture; the planar cases
        // leave it at 0 and never pass it on.
        int pictureWidth; // packed: the pictureSize parameter's width
        float x, y, w, h;
        bool bFlip;
        uint32_t color;
        bool bKey;
        int tolerance;
    } cases[] = {
        {"packed, limited range, native size", false, false, kCamW, 10, 10, kCamW, kCamH, false,
         0xFFFFFFFF, false, 1},
        {"packed, full range, mirrored", false, true, kCamW, 100, 50, kCamW, kCamH, true,
         0xFFFFFFFF, false, 1},
        {"packed, scaled at a fractional position", false, false, kCamW, 5.3f, 7.6f, kCamW * 1.7f,
         kCamH * 1.45f, false, 0xFFFFFFFF, false, 4},
        {"packed, half opacity, keyed", false, false, kCamW, 40, 20, kCamW, kCamH, false,
         0x80FFFFFF, true, 2},
        {"planar, full range, native size", true, true, 0, 12, 14, kCamW, kCamH, false, 0xFFFFFFFF,
         false, 2},
        {"planar, limited range, scaled down", true, false, 0, 60.5f, 30.25f, kCamW * 0.6f,
         kCamH * 0.6f, false, 0xFFFFFFFF, false, 4},
        {"planar, keyed with spill", true, true, 0, 30, 20, kCamW, kCamH, false, 0xFFFFFFFF, true,
         5},
        // Cut by the target's edges: the first pixel drawn is not the picture's first.
        {"packed, scaled, cut by the left and top edges, mirrored", false, false, kCamW, -23.5f,
         -9.25f, kCamW * 1.3f, kCamH * 1.2f, true, 0xFFFFFFFF, false, 4},
        {"planar, scaled, cut by the right and bottom edges", true, true, 0, 150.75f, 80.5f,
         kCamW * 0.9f, kCamH * 1.1f, false, 0xFFFFFFFF, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> frames[2];
        for (int k = 0; k < 2; ++k) {
            Backend& b = *backends[k];
            Begin(b);
            // A background under the picture, so that opacity and keyed-out parts show up in the
            // comparison.
            Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
            Shader* ps = c.bPlanar ? cams[k].planarPS.get() : cams[k].packedPS.get();
            b.gs->LoadPixelShader(ps);
            // Both shaders serve several cases, so the range and key settings are written for each
            // one, even when the key is off.
            ps->SetFloat(ps->GetParameterByName("fullRange"), c.bFullRange ? 1.0f : 0.0f);
            ps->SetFloat(ps->GetParameterByName("useColorKey"), c.bKey ? 1.0f : 0.0f);
            // A key colour the picture's middle is near, so part of it keys out and part fades.
            ps->SetColor(ps->GetParameterByName("keyColor"), 0xFF5A7A6Eu);
            ps->SetFloat(ps->GetParameterByName("similarity"), 0.15f);
            ps->SetFloat(ps->GetParameterByName("blend"), 0.2f);
            ps->SetFloat(ps->GetParameterByName("spill"), 0.5f);
            // The sprite itself carries one texture: the packed picture or the luma plane. The two
            // colour planes reach the shader as parameters.
            Texture* picture = cams[k].packed.get();
            if (c.bPlanar) {
                picture = cams[k].planes[0].get();
                ps->SetTexture(ps->GetParameterByName("cbTexture"), cams[k].planes[1].get());
                ps->SetTexture(ps->GetParameterByName("crTexture"), cams[k].planes[2].get());
            } else {
                ps->SetVector2(ps->GetParameterByName("pictureSize"),
                               Vect2(float(c.pictureWidth), float(kCamH)));
            }
            // A mirrored picture runs u from 1 to 0 while its corners on the target stay in the
            // usual order.
            const float u0 = c.bFlip ? 1.0f : 0.0f;
            b.gs->DrawSpriteEx(picture, c.color, c.x, c.y, c.x + c.w, c.y + c.h, u0, 0.0f,
                               1.0f - u0, 1.0f);
            // The camera shaders die with cams at the end of the test, so the backend is given its
            // own shader again before that.
            b.gs->LoadPixelShader(b.drawPS.get());
            frames[k] = ReadBack(b.gs.get(), b.target.get(), kWidth, kHeight);
        }
        std::string where;
        EXPECT_LE(Compare(frames[0], frames[1], kWidth, 3, where), c.tolerance) << where;
    }
    GS = nullptr;
}

// The video loop's conversion straight into the encoder's planes, with and without a
// transition, against what GL gives: the conversion pass (the old frame replaced, the new
// one faded over it), read back, then the 4:2:0 conversion of the packed frame. The fade is
// worked on colours before the conversion here and on Y/Cb/Cr on GL, hence 2.
TEST_F(CPUEquivalence, DirectConversionMatchesReadBack) {
    struct Case {
        // Index into kConversionShaders, kFactors and convertPS.
        int shader;
        // 0.0 is a transition all the same: the old frame is drawn and the new one adds nothing
        // yet.
        float fade; // negative: no transition
        int tolerance;
    } cases[] = {{0, -1, 1}, {1, -1, 1},   {2, -1, 1},   {3, -1, 1},
                 {4, -1, 1}, {1, 0.0f, 2}, {1, 0.4f, 2}, {3, 0.75f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kConversionShaders[c.shader]) + " fade " + std::to_string(c.fade));
        const uint32_t outW = uint32_t(float(kWidth) / kFactors[c.shader]) & ~3u;
        const uint32_t outH = uint32_t(float(kHeight) / kFactors[c.shader]) & ~1u;
        const size_t lumaSize = size_t(outW) * outH;
        std::vector<uint8_t> planes[2];
        Backend* backends[2] = {gl.get(), cpu.get()};
        for (int k = 0; k < 2; ++k) {
            Backend& b = *backends[k];
            Shader* ps = b.convertPS[c.shader].get();
            Begin(b);
            Draw(b, b.opaque.get(), 0xFFFFFFFF, 0, 0, kWidth, kHeight);
            auto old =
                b.gs->CreateTexture(kWidth, kHeight, ColorFormat::BGRA, nullptr, false, true);
            // Has to come before the second Begin, which clears the target. The old frame is the
            // plain picture and the new one the same picture with overlays, so a fade shows where
            // the overlays lie.
            ASSERT_TRUE(b.gs->CopyTexture(old.get(), b.target.get()));
            Begin(b);
            Scenes()[1].draw(b);
            const bool bFade = c.fade >= 0;
            planes[k].assign(lumaSize * 3 / 2, 0);
            uint8_t* const p[3] = {planes[k].data(), planes[k].data() + lumaSize,
                                   planes[k].data() + lumaSize * 5 / 4};
            const int strides[3] = {int(outW), int(outW / 2), int(outW / 2)};
            // The CPU renderer writes the planes itself and skips the conversion pass below, which
            // serves GL alone.
            if (k == 1) {
                ASSERT_TRUE(b.gs->CanConvertTo420());
                ASSERT_TRUE(b.gs->ConvertTo420(b.target.get(), bFade ? old.get() : nullptr, c.fade,
                                               ps, outW, outH, p, strides));
                continue;
            }
            // GL offers no direct conversion and has to say so in both calls; its planes are
            // filled by the pass that follows.
            EXPECT_FALSE(b.gs->CanConvertTo420());
            EXPECT_FALSE(
                b.gs->ConvertTo420(b.target.get(), nullptr, 0, ps, outW, outH, p, strides));
            auto yuvTarget = b.gs->CreateRenderTarget(outW, outH, ColorFormat::BGRA, false);
            ASSERT_TRUE(yuvTarget);
            b.gs->LoadPixelShader(ps);
            ps->SetVector2(ps->GetParameterByName("baseDimensionI"),
                           Vect2(1.0f / kWidth, 1.0f / kHeight));
            b.gs->SetRenderTarget(yuvTarget.get());
            b.gs->Ortho(0, float(outW), float(outH), 0, -100, 100);
            b.gs->SetViewport(0, 0, float(outW), float(outH));
            // Without a transition the one draw below overwrites the target. With one, it needs
            // blending to mix into the old frame.
            b.gs->EnableBlending(bFade);
            if (bFade) {
                b.gs->BlendFunction(BlendType::One, BlendType::Zero);
                b.gs->DrawSpriteEx(old.get(), 0xFFFFFFFF, 0, 0, float(outW), float(outH), 0, 0,
                                   float(outW), float(outH));
                b.gs->BlendFunction(BlendType::Factor, BlendType::InvFactor, c.fade);
            }
            // Drawn in both cases: as the whole result without a transition, or faded over the old
            // frame with the factor just set.
            b.gs->DrawSpriteEx(b.target.get(), 0xFFFFFFFF, 0, 0, float(outW), float(outH), 0, 0,
                               float(outW), float(outH));
            const auto packed = ReadBack(b.gs.get(), yuvTarget.get(), outW, outH);
            b.gs->SetRenderTarget(b.target.get());
            Planes420 out;
            for (int j = 0; j < 3; ++j) {
                out.plane[j] = p[j];
                out.stride[j] = strides[j];
            }
            ASSERT_TRUE(Convert444To420(packed.data(), int(outW), int(outW * 4), 0, int(outH), out,
                                        ConvertPath::Plain));
        }
        int worst = 0;
        // Tells which plane the worst byte is in: below lumaSize is luma, the next quarter of
        // lumaSize is the first colour plane and the rest is the second.
        size_t at = 0;
        for (size_t j = 0; j < planes[0].size(); ++j) {
            const int d = std::abs(int(planes[0][j]) - int(planes[1][j]));
            if (d > worst) {
                worst = d;
                at = j;
            }
        }
        EXPECT_LE(worst, c.tolerance) << "byte " << at << " of " << planes[0].size();
    }
}

// What the direct conversion cannot do it refuses, writing nothing: the caller then takes
// the conversion pass.
TEST_F(CPUEquivalence, DirectConversionRefusesWhatItCannotConvert) {
    Backend& b = *cpu;
    Begin(b);
    Scenes()[0].draw(b);
    auto half = b.gs->CreateTexture(kWidth / 2, kHeight, ColorFormat::BGRA, nullptr, false, true);
    // The planes start at 0, 20736 and 31104 in 41472 bytes, so each has room for a full-size
    // conversion. The fill value 0xAB shows whether a refused call wrote anything.
    std::vector<uint8_t> buf(size_t(kWidth) * kHeight * 2, 0xAB);
    uint8_t* const p[3] = {buf.data(), buf.data() + buf.size() / 2,
                           buf.data() + buf.size() * 3 / 4};
    const int strides[3] = {int(kWidth), int(kWidth / 2), int(kWidth / 2)};
    // Each case departs from a valid full-size conversion at factor 1 in its size, its shader or
    // its old frame, so the refusal has one cause.
    struct Case {
        const char* what;
        Texture* fadeFrom;
        Shader* shader;
        uint32_t w, h;
    } cases[] = {
        {"odd width", nullptr, b.convertPS[0].get(), kWidth - 1, kHeight},
        {"odd height", nullptr, b.convertPS[0].get(), kWidth, kHeight - 1},
        {"empty", nullptr, b.convertPS[0].get(), 0, 0},
        {"not a conversion shader", nullptr, b.drawPS.get(), kWidth, kHeight},
        {"no shader", nullptr, nullptr, kWidth, kHeight},
        {"old frame of another size", half.get(), b.convertPS[0].get(), kWidth, kHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(
            b.gs->ConvertTo420(b.target.get(), c.fadeFrom, 0.5f, c.shader, c.w, c.h, p, strides));
        // The whole buffer is checked after each case. It is not refilled in between, so a stray
        // write would make the later cases fail as well.
        EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t v) { return v == 0xAB; }));
    }
}

} // namespace
