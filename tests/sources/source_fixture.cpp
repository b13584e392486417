/*
 * Brings up what a source needs to run in a test and takes it down again. One graphics system is
 * made for the whole program and shared through GS, while each test gets its own settings, engine
 * and counting API, which stands in for the global API until the test ends. A test makes its
 * source through that API, draws between BeginTarget and ReadBack, and compares the pixels on the
 * CPU. Targets stay alive until teardown, so the raw pointers handed out hold for the length of a
 * test.
 */
#include "source_fixture.h"

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "app/app_paths.h"
#include "app/settings.h"
#include "base/os.h"
#include "base/paths.h"
#include "graphics/gl/gl.h"
#include "sources/source_classes.h"

namespace {
// Owns the graphics system; GS is a plain pointer to the same object.
std::unique_ptr<GraphicsSystem> graphics;
}

void SourcesEnvironment::SetUp() {
    // The GL context is headless; the X display (for capture) stays for the sources.
    std::optional<std::string> display;
    // The name is copied because getenv's pointer may not outlive the unsetenv below.
    if (const char* d = std::getenv("DISPLAY"))
        display = d;
    unsetenv("DISPLAY");
    GraphicsWindowInfo info;
    info.width = 64;
    info.height = 64;
    graphics = CreateD3D10System(info);
    GS = graphics.get();
    if (display)
        setenv("DISPLAY", display->c_str(), 1);
}

void SourcesEnvironment::TearDown() {
    // Cleared first, so GS does not point at a destroyed system.
    GS = nullptr;
    graphics.reset();
}

// The int casts matter: a uint8_t would be printed as a character.
std::ostream& operator<<(std::ostream& os, const Rgba& p) {
    return os << "(r " << int(p.r) << ", g " << int(p.g) << ", b " << int(p.b) << ", a " << int(p.a)
              << ")";
}

// The order counts: the paths come before the directories, and both ini files exist before the
// settings are opened. global.ini names the profile Test written just before it.
void SourceTest::SetUp() {
    gs = GS;
    ASSERT_NE(gs, nullptr);
    SetAppPath(home.File("prog"));
    setenv("HOME", home.File("user").c_str(), 1);
    CreateProgramDirectories();
    ASSERT_TRUE(OSWriteFileAtomic(home.File("prog/profiles/Test.ini"), "[Video]\nFPS=25\n"));
    ASSERT_TRUE(OSWriteFileAtomic(home.File("prog/global.ini"),
                                  "[General]\nProfile=Test\nLastAppVersion=1106\n"));
    OpenGlobalSettings();
    ChooseProfile();
    engine = std::make_unique<Zundra>(BuiltInSourceClasses());
    api = std::make_unique<CountingAPI>(*engine);
    savedApi = API;
    API = api.get();

    drawTextureVS = gs->CreateVertexShaderFromFile("shaders/DrawTexture.vShader");
    drawTexturePS = gs->CreatePixelShaderFromFile("shaders/DrawTexture.pShader");
    ASSERT_TRUE(drawTextureVS && drawTexturePS);
    SamplerInfo point;
    point.filter = FilterType::Point;
    pointSampler = gs->CreateSamplerState(point);
}

// GoogleTest runs this even when SetUp stopped at a failed assertion, so gs may still be null.
void SourceTest::TearDown() {
    if (gs) {
        // The target and the loaded state are let go before targets.clear() destroys the textures
        // they refer to.
        gs->SetRenderTarget(nullptr);
        gs->UnloadAllData();
        gs->SetScissorRect(nullptr);
    }
    targets.clear();
    API = savedApi;
    engine.reset();
    CloseSettings();
}

std::unique_ptr<ImageSource> SourceTest::Create(const char* className) {
    return API->CreateImageSource(className, &data);
}

Texture* SourceTest::BeginTarget(uint32_t width, uint32_t height, uint32_t clearArgb) {
    targets.push_back(gs->CreateRenderTarget(width, height, ColorFormat::BGRA, false));
    Texture* target = targets.back().get();
    EXPECT_NE(target, nullptr);
    gs->SetRenderTarget(target);
    // Top is 0 and bottom is the height, so one unit is one pixel and y grows downwards, as in the
    // rows ReadBack returns.
    gs->Ortho(0, float(width), float(height), 0, -100, 100);
    gs->SetViewport(0, 0, float(width), float(height));
    gs->ClearColorBuffer(clearArgb);
    gs->LoadVertexShader(drawTextureVS.get());
    gs->LoadPixelShader(drawTexturePS.get());
    gs->LoadSamplerState(pointSampler.get(), 0);
    gs->EnableBlending(true);
    gs->BlendFunction(BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f);
    return target;
}

// Returns an empty vector when the buffer cannot be made, filled or mapped.
std::vector<Rgba> SourceTest::ReadBack(Texture* target) {
    std::vector<Rgba> out;
    auto readback = gs->CreateReadbackBuffer(target->Width(), target->Height());
    if (!readback || !readback->CopyFrom(target))
        return out;
    const uint8_t* bytes = nullptr;
    uint32_t pitch = 0;
    if (!readback->Map(bytes, pitch))
        return out;
    out.resize(size_t(target->Width()) * target->Height());
    for (uint32_t y = 0; y < target->Height(); ++y)
        for (uint32_t x = 0; x < target->Width(); ++x) {
            // Rows are pitch bytes apart, which may be more than width * 4. The bytes lie as B, G,
            // R, A, hence the swapped indices.
            const uint8_t* p = bytes + size_t(y) * pitch + x * 4;
            out[size_t(y) * target->Width() + x] = {p[2], p[1], p[0], p[3]};
        }
    readback->Unmap();
    return out;
}

std::vector<uint32_t> SourceTest::GdiPixels(Texture* texture) {
    std::vector<uint32_t> pixels;
    GDISurface surface;
    if (!texture || !texture->GetDC(surface))
        return pixels;
    // Copied row by row to drop any padding the pitch adds; a null texture or a failed GetDC gives
    // an empty vector.
    pixels.resize(size_t(surface.width) * surface.height);
    for (uint32_t y = 0; y < surface.height; ++y)
        std::memcpy(&pixels[size_t(y) * surface.width], surface.data + size_t(y) * surface.pitch,
                    surface.width * 4);
    texture->ReleaseDC();
    return pixels;
}

namespace {
// Registered during static initialisation, before the tests run; GoogleTest takes ownership of the
// object and deletes it.
[[maybe_unused]] const auto* environment =
    ::testing::AddGlobalTestEnvironment(new SourcesEnvironment);
}
