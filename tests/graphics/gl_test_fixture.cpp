/*
 * Builds one graphics system for the whole test run, resets the draw state around each test, and
 * turns what was drawn into pixels that can be compared. The environment's SetUp runs before the
 * first test and publishes the system through System() and the global GS. A test then calls
 * BeginTarget, binds shaders, draws, and passes the target to ReadBack. State set on the system
 * outlives a test, so the fixture's SetUp and TearDown put blending, scissor and render target
 * back.
 */
#include "gl_test_fixture.h"

#include <cstdlib>
#include <ostream>

#include "base/log.h"
#include "base/paths.h"

std::unique_ptr<GraphicsSystem> GLEnvironment::system;

void GLEnvironment::SetUp() {
    // Headless: no X display is needed or used.
    unsetenv("DISPLAY");
    GraphicsWindowInfo info;
    info.width = 64;
    info.height = 64;
    system = CreateD3D10System(info);
    GS = system.get();
}

// GS is a plain alias of the owned system, so it is cleared first and never points at a destroyed
// object.
void GLEnvironment::TearDown() {
    GS = nullptr;
    system.reset();
}

std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "(b " << int(p.b) << ", g " << int(p.g) << ", r " << int(p.r) << ", a " << int(p.a)
              << ")";
}

void GLTest::SetUp() {
    gs = GLEnvironment::System();
    ASSERT_NE(gs, nullptr);
    drawTextureVS = gs->CreateVertexShaderFromFile("shaders/DrawTexture.vShader");
    drawTexturePS = gs->CreatePixelShaderFromFile("shaders/DrawTexture.pShader");
    solidVS = gs->CreateVertexShaderFromFile("shaders/DrawSolid.vShader");
    solidPS = gs->CreatePixelShaderFromFile("shaders/DrawSolid.pShader");
    ASSERT_TRUE(drawTextureVS && drawTexturePS && solidVS && solidPS);
    SamplerInfo point;
    point.filter = FilterType::Point;
    pointSampler = gs->CreateSamplerState(point);
    ASSERT_TRUE(pointSampler);
    gs->EnableBlending(false);
    gs->BlendFunction(BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f);
    gs->SetScissorRect(nullptr);
}

void GLTest::TearDown() {
    // Unbind before targets.clear() destroys the textures, one of which may still be the bound
    // target.
    gs->SetRenderTarget(nullptr);
    gs->UnloadAllData();
    targets.clear();
    gs->EnableBlending(true);
}

Texture* GLTest::BeginTarget(uint32_t width, uint32_t height, uint32_t clearColor) {
    targets.push_back(gs->CreateRenderTarget(width, height, ColorFormat::BGRA, false));
    Texture* target = targets.back().get();
    EXPECT_NE(target, nullptr);
    gs->SetRenderTarget(target);
    gs->Ortho(0, float(width), float(height), 0, -100, 100);
    gs->SetViewport(0, 0, float(width), float(height));
    gs->ClearColorBuffer(clearColor);
    return target;
}

std::vector<Pixel> GLTest::ReadBack(Texture* target) {
    std::vector<Pixel> out;
    auto rb = gs->CreateReadbackBuffer(target->Width(), target->Height());
    if (!rb || !rb->CopyFrom(target))
        return out;
    const uint8_t* data = nullptr;
    uint32_t pitch = 0;
    if (!rb->Map(data, pitch))
        return out;
    out.resize(size_t(target->Width()) * target->Height());
    for (uint32_t y = 0; y < target->Height(); ++y)
        for (uint32_t x = 0; x < target->Width(); ++x) {
            // Rows are pitch bytes apart, which may exceed width * 4, while out is packed without
            // gaps. With width 4 and pitch 16, pixel (3, 1) is read at byte 28 and stored at index
            // 7.
            const uint8_t* p = data + size_t(y) * pitch + x * 4;
            out[size_t(y) * target->Width() + x] = {p[0], p[1], p[2], p[3]};
        }
    rb->Unmap();
    return out;
}

void GLTest::UseTextureShaders(bool pointSampling) {
    gs->LoadVertexShader(drawTextureVS.get());
    gs->LoadPixelShader(drawTexturePS.get());
    if (pointSampling)
        gs->LoadSamplerState(pointSampler.get(), 0);
}

std::unique_ptr<Texture> MakeBGRATexture(GraphicsSystem* gs, uint32_t width, uint32_t height,
                                         const std::vector<uint32_t>& pixels) {
    return gs->CreateTexture(width, height, ColorFormat::BGRA, pixels.data(), false, true);
}

// GoogleTest takes ownership of the environment, so it is not deleted here. It must be registered
// before RUN_ALL_TESTS.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GLEnvironment);
    return RUN_ALL_TESTS();
}
