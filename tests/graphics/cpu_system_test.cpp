// Behaviour of the CPU renderer of its own: what has no GL counterpart to compare with.
#include <gtest/gtest.h>

#include <memory>

#include "base/log.h"
#include "graphics/cpu/cpu.h"
#include "graphics/graphics.h"

namespace {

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

} // namespace
