// The sources as the engine runs them: a real engine (with the built-in classes, its
// status texts and scene lock) in a program directory of its own, and one headless
// graphics system for the whole test program, with helpers to render into a target and
// read it back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/xconfig.h"
#include "core/core.h"
#include "graphics/graphics_system.h"
#include "test_files.h"

class SourcesEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// The engine's own interface, counting the status-text calls the sources make.
class CountingAPI : public ZundraAPIInterface {
public:
    using ZundraAPIInterface::ZundraAPIInterface;
    uint32_t AddStatusText(const String& text, int priority) override {
        ++adds;
        return ZundraAPIInterface::AddStatusText(text, priority);
    }
    void RemoveStatusText(uint32_t id) override {
        ++removes;
        ZundraAPIInterface::RemoveStatusText(id);
    }
    int adds = 0, removes = 0;
};

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgba& p);
inline Rgba FromArgb(uint32_t argb) {
    return {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
}

class SourceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A source of the class made through the engine's registry from `data`.
    std::unique_ptr<ImageSource> Create(const char* className);

    // A render target, bound and cleared, with the texture shaders and blending on.
    Texture* BeginTarget(uint32_t width, uint32_t height, uint32_t clearArgb = 0xFF0000FF);
    std::vector<Rgba> ReadBack(Texture* target);
    static Rgba At(const std::vector<Rgba>& pixels, uint32_t width, int x, int y) {
        return pixels[size_t(y) * width + x];
    }
    // The CPU pixels of a "GDI" texture as 0xAARRGGBB words.
    static std::vector<uint32_t> GdiPixels(Texture* texture);

    String TopStatusText() const { return engine->GetTopStatusText(); }

    TestFolder home;
    XElement data{"data"};
    std::unique_ptr<Zundra> engine;
    std::unique_ptr<CountingAPI> api;
    APIInterface* savedApi = nullptr;
    GraphicsSystem* gs = nullptr;
    std::unique_ptr<Shader> drawTextureVS, drawTexturePS;
    std::unique_ptr<SamplerState> pointSampler;
    std::vector<std::unique_ptr<Texture>> targets;
};
