// One headless graphics system for a whole test program, with helpers that draw through
// the program's own shaders and read the result back through a pixel buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/gl/gl.h"
#include "graphics/graphics.h"

class GLEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    static GraphicsSystem* System() { return system.get(); }

private:
    static std::unique_ptr<GraphicsSystem> system;
};

// BGRA bytes of one pixel.
struct Pixel {
    uint8_t b = 0, g = 0, r = 0, a = 0;
    bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pixel& p);

class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A render target of the size, bound, cleared, with projection and viewport set up.
    Texture* BeginTarget(uint32_t width, uint32_t height, uint32_t clearColor = 0x00000000);
    // The target's rows, top row first, as BGRA pixels.
    std::vector<Pixel> ReadBack(Texture* target);
    // Binds the texture-drawing shaders and a point sampler at slot 0.
    void UseTextureShaders(bool pointSampling = true);

    GraphicsSystem* gs = nullptr;
    std::unique_ptr<Shader> drawTextureVS, drawTexturePS, solidVS, solidPS;
    std::unique_ptr<SamplerState> pointSampler;
    std::vector<std::unique_ptr<Texture>> targets;
};

// A static BGRA texture from 0xAARRGGBB words, rows top first.
std::unique_ptr<Texture> MakeBGRATexture(GraphicsSystem* gs, uint32_t width, uint32_t height,
                                         const std::vector<uint32_t>& pixels);
