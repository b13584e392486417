// The live scene drawn on real GL (Mesa, headless): sources at their place and size in
// drawing order, hidden items left out, selections outlined through GS->DrawBox.
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "graphics/gl/gl.h"

namespace {

// A source that fills its rectangle with the colour of its "data" (0xAARRGGBB).
class SolidSource : public ImageSource {
public:
    explicit SolidSource(XElement* data) {
        uint32_t color = uint32_t(data->GetInt("color"));
        texture = GS->CreateTexture(1, 1, ColorFormat::BGRA, &color, false, true);
        size = Vect2(data->GetFloat("width"), data->GetFloat("height"));
    }
    void Render(const Vect2& pos, const Vect2& itemSize) override {
        GS->DrawSprite(texture.get(), 0xFFFFFFFF, pos.x, pos.y, pos.x + itemSize.x,
                       pos.y + itemSize.y);
    }
    Vect2 GetSize() const override { return size; }

    static std::unique_ptr<ImageSource> Create(XElement* data) {
        return std::make_unique<SolidSource>(data);
    }

private:
    std::unique_ptr<Texture> texture;
    Vect2 size;
};

std::string SolidItem(const char* name, uint32_t color, int x, int y, int cx, int cy) {
    return FormattedString("%s : { class : SolidSource data : { color : %d width : %d "
                           "height : %d } x : %d y : %d cx : %d cy : %d }\n",
                           name, int(color), cx, cy, x, y, cx, cy);
}

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;
constexpr uint32_t kBackground = 0xFF000000, kSelection = 0xFFFFFF00;
constexpr int kSize = 32;

class SceneRender : public EngineHome {
protected:
    void SetUp() override {
        EngineHome::SetUp();
        GraphicsWindowInfo info;
        info.width = kSize;
        info.height = kSize;
        graphics = CreateD3D10System(info);
        GS = graphics.get();
        textureVS = GS->CreateVertexShaderFromFile("shaders/DrawTexture.vShader");
        texturePS = GS->CreatePixelShaderFromFile("shaders/DrawTexture.pShader");
        solidVS = GS->CreateVertexShaderFromFile("shaders/DrawSolid.vShader");
        solidPS = GS->CreatePixelShaderFromFile("shaders/DrawSolid.pShader");
        ASSERT_TRUE(textureVS && texturePS && solidVS && solidPS);
        SamplerInfo point;
        point.filter = FilterType::Point;
        sampler = GS->CreateSamplerState(point);
        target = GS->CreateRenderTarget(kSize, kSize, ColorFormat::BGRA, false);
        ASSERT_TRUE(target);
    }
    void TearDown() override {
        if (engine)
            engine->StopSceneSession();
        EngineHome::TearDown();
        GS->UnloadAllData();
        target.reset();
        sampler.reset();
        textureVS.reset();
        texturePS.reset();
        solidVS.reset();
        solidPS.reset();
        GS = nullptr;
        graphics.reset();
    }

    // As the video loop composes a frame: texture shaders, blending, the base projection.
    void BeginFrame() {
        GS->SetRenderTarget(target.get());
        GS->Ortho(0, kSize, kSize, 0, -100, 100);
        GS->SetViewport(0, 0, kSize, kSize);
        GS->ClearColorBuffer(kBackground);
        GS->EnableBlending(true);
        GS->BlendFunction(BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f);
        GS->LoadVertexShader(textureVS.get());
        GS->LoadPixelShader(texturePS.get());
        GS->LoadSamplerState(sampler.get(), 0);
    }
    void UseSolidShaders(uint32_t color) {
        GS->LoadVertexShader(solidVS.get());
        GS->LoadPixelShader(solidPS.get());
        solidPS->SetColor(solidPS->GetParameter(0), color);
    }
    // 0xAARRGGBB of every pixel, top row first.
    std::vector<uint32_t> ReadBack() {
        std::vector<uint32_t> out;
        auto readback = GS->CreateReadbackBuffer(kSize, kSize);
        const uint8_t* data = nullptr;
        uint32_t pitch = 0;
        if (!readback || !readback->CopyFrom(target.get()) || !readback->Map(data, pitch))
            return out;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const uint8_t* p = data + size_t(y) * pitch + size_t(x) * 4;
                out.push_back(uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 |
                              p[0]);
            }
        readback->Unmap();
        return out;
    }

    std::unique_ptr<GraphicsSystem> graphics;
    std::unique_ptr<Shader> textureVS, texturePS, solidVS, solidPS;
    std::unique_ptr<SamplerState> sampler;
    std::unique_ptr<Texture> target;
};

TEST_F(SceneRender, ItemsAreDrawnAtTheirRectanglesInDrawingOrder) {
    TestZundra& zundra =
        Start("",
              "scenes : { A : { class : Scene sources : {\n" +
                  SolidItem("red", kRed, 0, 0, 16, 16) + SolidItem("green", kGreen, 8, 8, 16, 16) +
                  SolidItem("blue", kBlue, 0, 0, 32, 32) + "} } B : { class : Scene } }\n",
              {{"SolidSource", "Solid", SolidSource::Create, nullptr}});
    window.answer = [](WindowMessage, uintptr_t, intptr_t item) { return item == 2 ? 0 : 1; };
    zundra.StartSceneSession(kSize, kSize);

    BeginFrame();
    zundra.GetScene()->Render();
    std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), size_t(kSize * kSize));
    struct Probe {
        int x, y;
        uint32_t color;
    };
    const Probe probes[] = {
        {4, 4, kRed},         {15, 4, kRed},        {12, 12, kGreen}, // green drawn over red
        {20, 20, kGreen},     {23, 23, kGreen},     {24, 24, kBackground},
        {28, 2, kBackground}, {2, 28, kBackground}, // the hidden blue item covers nothing
    };
    for (const Probe& p : probes)
        EXPECT_EQ(pixels[size_t(p.y * kSize + p.x)], p.color) << "at " << p.x << "," << p.y;

    // Moving green below red changes which one shows where they overlap.
    zundra.MoveItemUp(1);
    BeginFrame();
    zundra.GetScene()->Render();
    pixels = ReadBack();
    EXPECT_EQ(pixels[size_t(12 * kSize + 12)], kRed);
    EXPECT_EQ(pixels[size_t(20 * kSize + 20)], kGreen);
}

TEST_F(SceneRender, SelectedItemsAreOutlinedOnTheirEdges) {
    TestZundra& zundra = Start(
        "",
        "scenes : { A : { class : Scene sources : {\n" + SolidItem("small", kRed, 8, 6, 12, 10) +
            SolidItem("other", kGreen, 0, 20, 8, 8) + "} } B : { class : Scene } }\n",
        {{"SolidSource", "Solid", SolidSource::Create, nullptr}});
    zundra.StartSceneSession(kSize, kSize);
    zundra.SelectItem(0);

    BeginFrame();
    UseSolidShaders(kSelection);
    zundra.GetScene()->RenderSelections();
    std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), size_t(kSize * kSize));

    // The outline runs along the item's edges (x 8..20, y 6..16), within a pixel of them.
    int outline = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (pixels[size_t(y * kSize + x)] != kSelection)
                continue;
            ++outline;
            bool nearVertical =
                (std::abs(x - 8) <= 1 || std::abs(x - 20) <= 1) && y >= 5 && y <= 17;
            bool nearHorizontal =
                (std::abs(y - 6) <= 1 || std::abs(y - 16) <= 1) && x >= 7 && x <= 21;
            EXPECT_TRUE(nearVertical || nearHorizontal) << "stray pixel at " << x << "," << y;
        }
    EXPECT_GE(outline, 2 * (12 + 10) - 4) << "the whole perimeter";
    EXPECT_EQ(pixels[size_t(11 * kSize + 14)], kBackground) << "only the edges are drawn";

    zundra.DeselectItem(0);
    BeginFrame();
    UseSolidShaders(kSelection);
    zundra.GetScene()->RenderSelections();
    pixels = ReadBack();
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kSelection), 0);
}

} // namespace
