// Shaders on real GL: every shipped file loads, parameters reach the GPU by name, sampler
// bindings and vertex streams follow the bound shaders, and failures are reported.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/log.h"
#include "gl_test_fixture.h"

namespace {

// Runs shaders on a real GL device through the GLTest fixture, which supplies the graphics system,
// the stock sprite shaders and an offscreen target. Most tests load shaders, bind a tiny texture
// or quad, draw, and compare pixels read back with values worked out by hand; others look at
// parameter state or at captured log lines. The order of binding matters throughout, because
// loading a shader can replace samplers and decides which vertex streams are used. FromARGB splits
// a packed colour from its low byte up, so 0xFFFF0000 becomes {0, 0, 255, 255}.
Pixel FromARGB(uint32_t c) {
    return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
}

// Position, colour and one texture-coordinate set in; the colour times the texture out.
constexpr const char* kColorVS = R"(
uniform float4x4 ViewProj;
struct VertInOut {
    float4 pos : SV_Position;
    float4 color : COLOR;
    float2 texCoord : TEXCOORD0;
};
VertInOut main(VertInOut v)
{
    VertInOut o;
    o.pos = mul(ViewProj, float4(v.pos.xyz, 1.0));
    o.color = v.color;
    o.texCoord = v.texCoord;
    return o;
}
)";

// The input structure repeats the members and semantics of kColorVS's output, so the two stages
// fit together. The sampler has its own block, so loading this shader also brings the point
// filter.
constexpr const char* kColorPS = R"(
uniform Texture2D tex;
SamplerState pointSampler { Filter = Point; };
struct VertInOut {
    float4 pos : SV_Position;
    float4 color : COLOR;
    float2 texCoord : TEXCOORD0;
};
float4 main(VertInOut v) : SV_Target
{
    return tex.Sample(pointSampler, v.texCoord) * v.color;
}
)";

// The texture alone: reads no colour.
constexpr const char* kTexturePS = R"(
uniform Texture2D tex;
SamplerState pointSampler { Filter = Point; };
struct VertInOut {
    float4 pos : SV_Position;
    float4 color : COLOR;
    float2 texCoord : TEXCOORD0;
};
float4 main(VertInOut v) : SV_Target
{
    return tex.Sample(pointSampler, v.texCoord);
}
)";

// The vertices run top left, bottom left, top right, bottom right, the order a triangle strip
// needs. The colours follow the same order: red for the two at x = 0 and green for the two at x =
// w. Without colours the list stays empty, which is what the missing-stream test relies on.
std::unique_ptr<VBData> Quad(float w, float h, bool withColors) {
    auto data = std::make_unique<VBData>();
    data->VertList = {Vect(0, 0, 0), Vect(0, h, 0), Vect(w, 0, 0), Vect(w, h, 0)};
    data->UVList.resize(1);
    data->UVList[0] = {Vect2(0, 0), Vect2(0, 1), Vect2(1, 0), Vect2(1, 1)};
    if (withColors)
        data->ColorList = {0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00};
    return data;
}

} // namespace

using ShaderTest = GLTest;

TEST_F(ShaderTest, EveryShippedShaderLoadsCleanly) {
    const std::filesystem::path dir = std::filesystem::path(TIDRA_DATA_DIR) / "shaders";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = "shaders/" + entry.path().filename().string();
        LogCapture log;
        std::unique_ptr<Shader> shader;
        if (entry.path().extension() == ".vShader")
            shader = gs->CreateVertexShaderFromFile(name.c_str());
        else if (entry.path().extension() == ".pShader")
            shader = gs->CreatePixelShaderFromFile(name.c_str());
        else
            continue;
        ++count;
        ASSERT_TRUE(shader) << name;
        // The first log line is only read when the check fails, so an empty log is never indexed.
        EXPECT_TRUE(log.Lines().empty()) << name << ": " << log.Lines()[0];
        if (shader->GetShaderType() == 0) {
            EXPECT_NE(shader->GetViewProj(), nullptr) << name;
        }
    }
    // Guards against an empty or wrong directory passing unnoticed. Adding or removing a shipped
    // shader means changing this number.
    EXPECT_EQ(count, 13);
}

// Pins the order and types of the parameters, since code that sets them by index, like the next
// test, breaks silently if a declaration moves. An index past the end or an unknown name gives
// null.
TEST_F(ShaderTest, ParameterTableOfTheColourKeyShader) {
    auto ps = gs->CreatePixelShaderFromFile("shaders/ColorKey_RGB.pShader");
    ASSERT_TRUE(ps);
    ShaderParameterInfo info;
    struct Expect {
        ShaderParameterType type;
        bool hasDefault;
    } expected[] = {{ShaderParameterType::Texture, false},
                    {ShaderParameterType::Vector4, true},
                    {ShaderParameterType::Vector4, true},
                    {ShaderParameterType::Float, true},
                    {ShaderParameterType::Float, true}};
    ASSERT_EQ(ps->NumParams(), 5);
    for (int i = 0; i < 5; ++i) {
        ShaderParamHandle h = ps->GetParameter(uint32_t(i));
        ps->GetParameterInfo(h, info);
        EXPECT_EQ(info.type, expected[i].type) << i;
        EXPECT_EQ(!h->defaultValue.empty(), expected[i].hasDefault) << i;
    }
    EXPECT_EQ(ps->GetParameter(5), nullptr);
    EXPECT_EQ(ps->GetParameterByName("nothing"), nullptr);
    ps->GetParameterInfo(nullptr, info); // nothing happens
    ps->SetFloat(nullptr, 1.0f);
}

TEST_F(ShaderTest, ColourKeyMakesTheKeyTransparent) {
    auto ps = gs->CreatePixelShaderFromFile("shaders/ColorKey_RGB.pShader");
    auto tex = MakeBGRATexture(gs, 2, 1, {0xFF00FF00, 0xFFFF0000});
    Texture* target = BeginTarget(2, 1);
    gs->LoadVertexShader(drawTextureVS.get());
    gs->LoadPixelShader(ps.get());
    // Comes after LoadPixelShader, which can replace the sampler in a slot. Point sampling keeps
    // the two texels from mixing at the edge.
    gs->LoadSamplerState(pointSampler.get(), 0);
    // The key equals the left texel exactly, so that texel must vanish, while the red one lies far
    // outside the tolerance of 0.1 and comes through unchanged.
    ps->SetColor(ps->GetParameter(2), 0xFF00FF00);
    ps->SetFloat(ps->GetParameter(3), 0.1f);
    ps->SetFloat(ps->GetParameter(4), 0.0f);
    gs->DrawSprite(tex.get(), 0xFFFFFFFF, 0, 0, 2, 1);
    auto px = ReadBack(target);
    EXPECT_EQ(px[0].a, 0) << "the key colour";
    EXPECT_EQ(px[1], FromARGB(0xFFFF0000));
}

TEST_F(ShaderTest, AlphaIgnoreKeepsOnlyTheSpriteOpacity) {
    auto ps = gs->CreatePixelShaderFromFile("shaders/AlphaIgnore.pShader");
    // The texel's alpha is 0, so a shader that used it would give a clear pixel. The expected
    // alpha of 0x80 can only come from the sprite colour.
    auto tex = MakeBGRATexture(gs, 1, 1, {0x00336699});
    Texture* target = BeginTarget(1, 1);
    gs->LoadVertexShader(drawTextureVS.get());
    gs->LoadPixelShader(ps.get());
    gs->DrawSprite(tex.get(), 0x80FFFFFF, 0, 0, 1, 1);
    EXPECT_EQ(ReadBack(target)[0], (Pixel{0x99, 0x66, 0x33, 0x80}));
}

TEST_F(ShaderTest, SamplerWithoutBlockBindsNull) {
    // A 2x1 texture stretched over 8 pixels: the point sampler at slot 0 gives hard steps;
    // the shader's block-less sampler replaces it by null, so the texture's own linear
    // filtering shows in between.
    auto tex = MakeBGRATexture(gs, 2, 1, {0xFF000000, 0xFFFFFFFF});
    auto ps = gs->CreatePixelShader(R"(
        uniform Texture2D tex;
        SamplerState noBlock;
        float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target
        { return tex.Sample(noBlock, uv); }
    )",
                                    "noblock.pShader");
    ASSERT_TRUE(ps);
    Texture* target = BeginTarget(8, 1);
    gs->LoadVertexShader(drawTextureVS.get());
    gs->LoadSamplerState(pointSampler.get(), 0);
    gs->LoadPixelShader(drawTexturePS.get());
    // Loaded again because the pixel shader loaded just above may have changed slot 0.
    gs->LoadSamplerState(pointSampler.get(), 0);
    gs->DrawSprite(tex.get(), 0xFFFFFFFF, 0, 0, 8, 1);
    // Pixel 2 has its centre at 2.5 / 8 = 0.3125, which is in the left half and so reads the black
    // texel alone.
    EXPECT_EQ(ReadBack(target)[2].r, 0) << "point sampled";
    gs->LoadPixelShader(ps.get());
    gs->DrawSprite(tex.get(), 0xFFFFFFFF, 0, 0, 8, 1);
    // With linear filtering the same centre lies at 0.3125 * 2 - 0.5 = 0.125 of the way from the
    // black texel to the white one, about 32 of 255. The wide bounds only need to tell a blend
    // from either end.
    const uint8_t mid = ReadBack(target)[2].r;
    EXPECT_GT(mid, 20);
    EXPECT_LT(mid, 235);
}

// The buffer is bound before the vertex shader, so the mismatch can only be noticed when the
// shader arrives. The warning must come exactly once, and drawing must still work without the
// colour stream.
TEST_F(ShaderTest, MissingColoursWarnAndOmitTheStream) {
    auto vs = gs->CreateVertexShader(kColorVS, "color.vShader");
    auto ps = gs->CreatePixelShader(kTexturePS, "texture.pShader");
    auto tex = MakeBGRATexture(gs, 2, 1, {0xFF0000FF, 0xFFFFFF00});
    Texture* target = BeginTarget(2, 1);
    auto vb = gs->CreateVertexBuffer(Quad(2, 1, false), true);
    gs->LoadPixelShader(ps.get());
    gs->LoadTexture(tex.get(), 0);
    LogCapture log;
    gs->LoadVertexBuffer(vb.get());
    gs->LoadVertexShader(vs.get());
    EXPECT_EQ(log.Count("Trying to use a vertex buffer without colors with a vertex shader that "
                        "requires colors"),
              1);
    gs->Draw(DrawMode::TriangleStrip, 0, 0);
    // The texture coordinates still reach their own input.
    auto px = ReadBack(target);
    EXPECT_EQ(px[0], FromARGB(0xFF0000FF));
    EXPECT_EQ(px[1], FromARGB(0xFFFFFF00));
}

// The buffer is bound while a different vertex shader is active, then the shader is exchanged. The
// streams have to be matched again to the new shader's inputs, or the colours would not reach it.
TEST_F(ShaderTest, StreamsFollowANewVertexShader) {
    auto colorVS = gs->CreateVertexShader(kColorVS, "color.vShader");
    auto colorPS = gs->CreatePixelShader(kColorPS, "color.pShader");
    auto tex = MakeBGRATexture(gs, 1, 1, {0xFFFFFFFF});
    Texture* target = BeginTarget(2, 1);
    auto vb = gs->CreateVertexBuffer(Quad(2, 1, true), true);
    gs->LoadVertexShader(drawTextureVS.get());
    gs->LoadVertexBuffer(vb.get());
    gs->LoadVertexShader(colorVS.get());
    gs->LoadPixelShader(colorPS.get());
    gs->LoadTexture(tex.get(), 0);
    LogCapture log;
    gs->Draw(DrawMode::TriangleStrip, 0, 0);
    EXPECT_TRUE(log.Lines().empty());
    // Red on the left vertices, green on the right, interpolated at the pixel centres.
    auto px = ReadBack(target);
    // The pixel centres lie a quarter and three quarters of the way across. The left one gets 0.75
    // * 255 = 191 red and 0.25 * 255 = 64 green, the right one the reverse.
    EXPECT_NEAR(px[0].r, 191, 1);
    EXPECT_NEAR(px[0].g, 64, 1);
    EXPECT_NEAR(px[1].r, 64, 1);
    EXPECT_NEAR(px[1].g, 191, 1);

    // Too few texture-coordinate sets: warned, and the coordinates are left out.
    auto data = Quad(2, 1, true);
    data->UVList.clear();
    auto noUV = gs->CreateVertexBuffer(std::move(data), true);
    gs->LoadVertexBuffer(noUV.get());
    // Here the vertex shader is already bound, so the warning comes from loading the buffer, the
    // other order from the missing-colour test.
    EXPECT_TRUE(log.Contains("Trying to use a vertex buffer with insufficient texture "
                             "coordinates compared to the vertex shader requirements"));
}

// A default is copied into curValue at creation and marked changed, so that it is uploaded without
// any call to a setter. "offset" has no default and stays empty until it is set.
TEST_F(ShaderTest, DefaultsAndCompareBeforeStore) {
    auto ps = gs->CreatePixelShader("uniform float gain = 0.5; uniform float2 offset;\n"
                                    "float4 main() : SV_Target { return gain + offset.xyxy; }",
                                    "defaults.pShader");
    ShaderParamHandle gain = ps->GetParameterByName("gain");
    ShaderParamHandle offset = ps->GetParameterByName("offset");
    ASSERT_TRUE(gain && offset);
    EXPECT_EQ(gain->curValue.size(), 4u) << "defaults are in place after creation";
    EXPECT_TRUE(gain->bChanged);
    EXPECT_TRUE(offset->curValue.empty());
    // Cleared by hand, standing for an upload, so that the next call shows whether storing an
    // equal value raises the flag again.
    gain->bChanged = false;
    ps->SetFloat(gain, 0.5f);
    EXPECT_FALSE(gain->bChanged);
    ps->SetFloat(gain, 0.75f);
    EXPECT_TRUE(gain->bChanged);
    ps->SetVector2(offset, Vect2(1, 2));
    gain->bChanged = offset->bChanged = false;
    // Puts "gain" back from 0.75 to its default of 0.5, which counts as a change. A parameter
    // without a default keeps the value it was last given, here two floats or 8 bytes.
    ps->InitializeDefaults();
    EXPECT_TRUE(gain->bChanged);
    EXPECT_FALSE(offset->bChanged) << "no default to copy";
    EXPECT_EQ(offset->curValue.size(), 8u);
}

// Three kinds of failure have three outcomes. A scan that fails is only logged and the shader is
// still created, a compile error is fatal, and a missing file gives null with its name in the log.
TEST_F(ShaderTest, ProcessingAndCompileFailures) {
    {
        LogCapture log;
        auto ps = gs->CreatePixelShader("Texture2DArray t; float4 main() : SV_Target { return 1; }",
                                        "bare.pShader");
        EXPECT_TRUE(ps) << "a failed scan still compiles";
        EXPECT_TRUE(log.Contains("Unable to process pixel shader 'bare.pShader'"));
    }
    struct Case {
        bool pixel;
        const char* text;
        const char* fatal;
    } cases[] = {
        {true, "float4 main() : SV_Target { return undefinedThing; }",
         "Compilation of pixel shader 'broken' failed"},
        {false, "struct V { float4 p : SV_Position; }; V main(V v) { return w; }",
         "Compilation of vertex shader 'broken' failed"},
    };
    for (const auto& c : cases) {
        ScopedCrashThrows throws;
        // Declared outside the try block so that the captured lines survive the exception and can
        // be checked after it.
        LogCapture log;
        try {
            if (c.pixel)
                gs->CreatePixelShader(c.text, "broken");
            else
                gs->CreateVertexShader(c.text, "broken");
            ADD_FAILURE() << c.text;
        } catch (const CrashException& e) {
            EXPECT_NE(std::string(e.what()).find(c.fatal), std::string::npos) << e.what();
        }
        EXPECT_TRUE(log.Contains(c.pixel ? "Error compiling pixel shader 'broken'"
                                         : "Error compiling vertex shader 'broken'"));
    }
    LogCapture log;
    EXPECT_EQ(gs->CreatePixelShaderFromFile("shaders/NoSuchShader.pShader"), nullptr);
    EXPECT_TRUE(log.Contains("NoSuchShader.pShader"));
}

// Textures and samplers are numbered separately, each in its own declaration order, and the shader
// code may pair them freely. "first" has texture number 0 but is read through "sharp", which is
// sampler 1.
TEST_F(ShaderTest, TexturesAndSamplersMeetByDeclarationOrder) {
    // Two textures, two sampler states: the first texture is read with the second sampler
    // (point) and the second texture, set as a parameter, with the first (linear). Both are
    // 2x1 black/white pictures stretched over 8 pixels.
    auto ps = gs->CreatePixelShader(R"(
        uniform Texture2D first;
        uniform Texture2D second;
        SamplerState smooth { Filter = Linear; };
        SamplerState sharp { Filter = Point; };
        float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target
        {
            return float4(first.Sample(sharp, uv).r, second.Sample(smooth, uv).r, 0.0, 1.0);
        }
    )",
                                    "two.pShader");
    ASSERT_TRUE(ps);
    auto a = MakeBGRATexture(gs, 2, 1, {0xFF000000, 0xFFFFFFFF});
    auto b = MakeBGRATexture(gs, 2, 1, {0xFF000000, 0xFFFFFFFF});
    Texture* target = BeginTarget(8, 1);
    gs->LoadVertexShader(drawTextureVS.get());
    gs->LoadPixelShader(ps.get());
    // Only the second texture is set by name; DrawSprite supplies the first one itself.
    ps->SetTexture(ps->GetParameterByName("second"), b.get());
    gs->DrawSprite(a.get(), 0xFFFFFFFF, 0, 0, 8, 1);
    auto px = ReadBack(target);
    EXPECT_EQ(px[2].r, 0) << "first texture, point sampled";
    // Pixel 5 has its centre at 5.5 / 8 = 0.6875, in the right half, so point sampling gives pure
    // white.
    EXPECT_EQ(px[5].r, 255);
    EXPECT_GT(px[2].g, 20) << "second texture, linear";
    EXPECT_LT(px[2].g, 235);

    // Replacing the sampler at slot 1 changes how the first texture is read.
    SamplerInfo linear;
    auto linearState = gs->CreateSamplerState(linear);
    // Must follow LoadPixelShader, which put the shader's own sampler in this slot. Slot 1 belongs
    // to "sharp", so the red channel changes from hard steps to a blend.
    gs->LoadSamplerState(linearState.get(), 1);
    gs->DrawSprite(a.get(), 0xFFFFFFFF, 0, 0, 8, 1);
    px = ReadBack(target);
    EXPECT_GT(px[2].r, 20);
    EXPECT_LT(px[2].r, 235);
}
