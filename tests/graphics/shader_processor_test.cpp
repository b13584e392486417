// The shader processor and its tokenizer on their own (no GL): what a scan collects from
// HLSL text and where malformed text stops it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/log.h"
#include "graphics/shader_processor.h"
#include "graphics/shader_tokenizer.h"

namespace {

// Exercises the HLSL scanner without a GL device: the tokenizer first, then ProcessShader, and
// finally the change tracking of a single parameter. Each processor test scans a text with a fresh
// ShaderProcessor built on a null pointer, then reads the results from its public members, such as
// Params, Samplers and generatedLayout. The helpers here collect a text's tokens, read numbers out
// of raw default bytes and look a parameter up by name. Many cases put a harmless declaration
// after the odd one, to show that the scan recovers and carries on.
std::vector<std::string> Tokens(const char* text) {
    ShaderTokenizer tok(text);
    std::vector<std::string> out;
    std::string t;
    while (tok.GetNextToken(t))
        out.push_back(t);
    return out;
}

// The index counts 4-byte values, not bytes, so index 2 reads bytes 8 to 11. There is no bounds
// check; the list must hold at least index * 4 + 4 bytes. The copy avoids reading a float through
// a byte pointer.
float FloatAt(const List<uint8_t>& bytes, size_t index) {
    float f;
    std::memcpy(&f, bytes.data() + index * 4, 4);
    return f;
}

int IntAt(const List<uint8_t>& bytes, size_t index) {
    int v;
    std::memcpy(&v, bytes.data() + index * 4, 4);
    return v;
}

// Returns a pointer into the processor's own list, so it must not outlive the processor. A missing
// name gives null, and the tests dereference the result directly, so a parameter that was not
// collected ends the run instead of failing one check.
const ShaderParam* Find(const ShaderProcessor& p, const char* name) {
    for (const auto& param : p.Params)
        if (param.name == name)
            return &param;
    return nullptr;
}

} // namespace

// Hex literals come out as signed decimal text: 0x10 becomes "16", and 0xFFFFFFFF becomes "-1"
// because its 32 bits are read as a signed int. A minus sign is a token of its own except inside
// an exponent, so "a=-1" gives four tokens while "2.0e-4" stays whole. Quotes stay part of a
// string token. An unclosed comment or string ends the tokens at that point without yielding a
// partial one.
TEST(ShaderTokenizer, SplitsAsTheProcessorExpects) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"float x = 1.5f;", {"float", "x", "=", "1.5f", ";"}},
        {"y = 2.0e-4 + 1.5e-3;", {"y", "=", "2.0e-4", "+", "1.5e-3", ";"}},
        {"1.f 3. 7", {"1.f", "3.", "7"}},
        {"int v = 0x10;", {"int", "v", "=", "16", ";"}},
        {"0xFFFFFFFF", {"-1"}},
        {"a+=b==c<<=d&&e", {"a", "+=", "b", "==", "c", "<<=", "d", "&&", "e"}},
        {"a=-1", {"a", "=", "-", "1"}},
        {"x<-y", {"x", "<", "-", "y"}},
        {"f(a[2]){};", {"f", "(", "a", "[", "2", "]", ")", "{", "}", ";"}},
        {"s = \"a b\" 'c d'", {"s", "=", "\"a b\"", "'c d'"}},
        {"a // line comment\nb /* block\ncomment */ c", {"a", "b", "c"}},
        {"a+// comment\nb", {"a", "+", "b"}},
        {"a /* never closed b c", {"a"}},
        {"a \"never closed b", {"a"}},
        {"\t\r\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(ShaderTokenizer, PeekKeepsThePosition) {
    ShaderTokenizer tok("alpha beta");
    std::string t;
    ASSERT_TRUE(tok.GetNextToken(t, true));
    EXPECT_EQ(t, "alpha");
    ASSERT_TRUE(tok.GetNextToken(t));
    EXPECT_EQ(t, "alpha");
    ASSERT_TRUE(tok.GetNextToken(t));
    EXPECT_EQ(t, "beta");
    EXPECT_FALSE(tok.GetNextToken(t));
}

// The first two semicolons sit inside braces and parentheses and are passed over. The ")" within
// the quoted string must not close the parenthesis, or the semicolon search would lose track of
// the group. With true as the second argument the found token is consumed, so the next one read is
// "b".
TEST(ShaderTokenizer, GotoTokenPassesOverGroups) {
    ShaderTokenizer tok("a { ; } ( ; \"x)\" ) ; b");
    ASSERT_TRUE(tok.GotoToken(";", true));
    std::string t;
    ASSERT_TRUE(tok.GetNextToken(t));
    EXPECT_EQ(t, "b");
    ShaderTokenizer none("a { b");
    EXPECT_FALSE(none.GotoToken(";", false));
}

// Parameters keep their declaration order. The unsupported type "half" is recorded as Unknown and
// does not fail the scan.
TEST(ShaderProcessor, ParametersTypesAndConstantLayout) {
    ShaderProcessor p(nullptr);
    ASSERT_TRUE(p.ProcessShader(R"(
        uniform float4x4 ViewProj;
        float3 direction;
        float strength;
        int count;
        bool enabled;
        float2 size;
        float3x3 rotation;
        float4 tint;
        half other;
        Texture2D first;
        texture2D second;
        TextureCube third;
    )",
                                "t"));
    struct Expect {
        const char* name;
        ShaderParameterType type;
    } expected[] = {
        {"ViewProj", ShaderParameterType::Matrix4x4}, {"direction", ShaderParameterType::Vector3},
        {"strength", ShaderParameterType::Float},     {"count", ShaderParameterType::Int},
        {"enabled", ShaderParameterType::Bool},       {"size", ShaderParameterType::Vector2},
        {"rotation", ShaderParameterType::Matrix3x3}, {"tint", ShaderParameterType::Vector4},
        {"other", ShaderParameterType::Unknown},      {"first", ShaderParameterType::Texture},
        {"second", ShaderParameterType::Texture},     {"third", ShaderParameterType::Texture},
    };
    ASSERT_EQ(p.Params.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(p.Params[i].name, expected[i].name);
        EXPECT_EQ(p.Params[i].type, expected[i].type) << expected[i].name;
    }
    // Texture numbers count textures only: nine other parameters come before "first", yet it gets
    // 0.
    EXPECT_EQ(Find(p, "first")->textureID, 0u);
    EXPECT_EQ(Find(p, "second")->textureID, 1u);
    EXPECT_EQ(Find(p, "third")->textureID, 2u);

    // float3 then float pack back to back: 12 + 4 = 16.
    ShaderProcessor q(nullptr);
    ASSERT_TRUE(q.ProcessShader("float3 a; float b;", "t"));
    uint32_t size = 0;
    for (const auto& param : q.Params)
        size += ShaderParameterSize(param.type);
    EXPECT_EQ(size, 16u);
}

// A texture type the scanner does not accept makes ProcessShader return false, but the parameter
// is recorded as a texture all the same. The caller can therefore still compile the shader and
// find the parameter by name.
TEST(ShaderProcessor, BareTextureTypeMarksFailure) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"Texture2D t;", true},   {"texture2D t;", true}, {"texture1D t;", true},
                 {"Texture3D t;", true},   {"texture t;", false},  {"Texture2DArray t;", false},
                 {"textureCube t;", true}, {"Texture4D t;", false}};
    for (const auto& c : cases) {
        ShaderProcessor p(nullptr);
        EXPECT_EQ(p.ProcessShader(c.text, "t"), c.ok) << c.text;
        ASSERT_EQ(p.Params.size(), 1u) << c.text;
        EXPECT_EQ(p.Params[0].type, ShaderParameterType::Texture) << "still declared: " << c.text;
    }
}

// Defaults are kept as raw bytes in the parameter's own type, so they must be read back as int or
// float to match. A parameter without a usable default has an empty list, which is how the rest of
// the code tells "no default" from a default of zero.
TEST(ShaderProcessor, DefaultValues) {
    ShaderProcessor p(nullptr);
    ASSERT_TRUE(p.ProcessShader(R"(
        int hex = 0x10;
        int plain = 42;
        float f = 0.25f;
        float small = 2.0e-4;
        float4 color = {1.0, 0.5, 0.25, 0.0};
        float2x2 m = {1, 2, 3, 4};
        float1 one = 3.5;
        float3 none;
        bool flag = true;
    )",
                                "t"));
    EXPECT_EQ(IntAt(Find(p, "hex")->defaultValue, 0), 16);
    EXPECT_EQ(IntAt(Find(p, "plain")->defaultValue, 0), 42);
    EXPECT_FLOAT_EQ(FloatAt(Find(p, "f")->defaultValue, 0), 0.25f);
    EXPECT_FLOAT_EQ(FloatAt(Find(p, "small")->defaultValue, 0), 2.0e-4f);
    const auto& color = Find(p, "color")->defaultValue;
    ASSERT_EQ(color.size(), 16u);
    EXPECT_FLOAT_EQ(FloatAt(color, 1), 0.5f);
    EXPECT_FLOAT_EQ(FloatAt(color, 2), 0.25f);
    // Four floats of 4 bytes each, the full 2 by 2 matrix.
    EXPECT_EQ(Find(p, "m")->defaultValue.size(), 16u);
    EXPECT_FLOAT_EQ(FloatAt(Find(p, "one")->defaultValue, 0), 3.5f);
    EXPECT_TRUE(Find(p, "none")->defaultValue.empty());
    EXPECT_TRUE(Find(p, "flag")->defaultValue.empty()) << "bools take no default";
}

// Failure and stored bytes are separate results. In "{1, 2 3}" the missing comma fails the scan
// after two floats, which leaves 2 * 4 = 8 bytes. A list that is merely short, "{1, 2}", also
// stores 8 bytes but succeeds. A vector given a bare number stores nothing and still succeeds. In
// every case "b" must be found, so params is 2 throughout.
TEST(ShaderProcessor, MalformedDefaults) {
    struct Case {
        const char* text;
        bool ok;
        size_t defaultBytes;
        size_t params;
    } cases[] = {
        {"int a = 1.5; float b;", false, 0, 2},
        {"float a = x; float b;", false, 0, 2},
        {"float3 a = {1, 2 3}; float b;", false, 8, 2},
        {"float3 a = {1, 2}; float b;", true, 8, 2},
        {"float3 a = 1; float b;", true, 0, 2},
        {"float3 a = {1, 2, 3; float b;", true, 12, 2},
        {"float5 a = {1}; float b;", false, 0, 2},
    };
    for (const auto& c : cases) {
        ShaderProcessor p(nullptr);
        EXPECT_EQ(p.ProcessShader(c.text, "t"), c.ok) << c.text;
        ASSERT_FALSE(p.Params.empty()) << c.text;
        EXPECT_EQ(p.Params[0].defaultValue.size(), c.defaultBytes) << c.text;
        EXPECT_EQ(p.Params.size(), c.params) << c.text;
    }
}

// Constants, function arguments and locals must not be taken for parameters. Finding "after" as
// the second and last entry shows that both function bodies were skipped up to their closing
// braces.
TEST(ShaderProcessor, ArrayCountsFunctionsAndConstants) {
    ShaderProcessor p(nullptr);
    ASSERT_TRUE(p.ProcessShader(R"(
        float4 weights[4];
        const float notAParameter = 3.0;
        float helper(float x) { float local = x; return local * 2.0; }
        void other() { int hidden = 1; }
        float after;
    )",
                                "t"));
    ASSERT_EQ(p.Params.size(), 2u);
    EXPECT_EQ(p.Params[0].name, "weights");
    EXPECT_EQ(p.Params[0].arrayCount, 4u);
    EXPECT_EQ(p.Params[0].type, ShaderParameterType::Vector4);
    EXPECT_EQ(p.Params[1].name, "after");
}

// The result of the scan is left unchecked on purpose of scope: only the collected parameters
// matter here, and "after" lies inside the comment.
TEST(ShaderProcessor, UnterminatedCommentEndsTheScan) {
    ShaderProcessor p(nullptr);
    p.ProcessShader("float before; /* this never ends\n float after;", "t");
    ASSERT_EQ(p.Params.size(), 1u);
    EXPECT_EQ(p.Params[0].name, "before");
}

// The layout keeps the order of the members, while the input slot depends on the semantic:
// position 0, normal 1, colour 2, tangent 3 and texture coordinates from 4 up. TEXCOORD1 is
// declared before TexCoord0 but still gets slot 4 + 1 = 5. Apart from SV_Position, semantic names
// come out in capitals with the trailing digit split off as the index.
TEST(ShaderProcessor, VertexInputStructure) {
    ShaderProcessor p(nullptr);
    ASSERT_TRUE(p.ProcessShader(R"(
        struct VertIn {
            float4 pos : SV_Position;
            float2 uv1 : TEXCOORD1;
            float4 col : COLOR;
            float3 nrm : Normal;
            float2 uv0 : TexCoord0;
            float tan : TANGENT;
        };
    )",
                                "t"));
    ASSERT_EQ(p.generatedLayout.size(), 6u);
    struct Expect {
        const char* semantic;
        uint32_t index, slot;
        VertexElementFormat format;
    } expected[] = {
        {"SV_Position", 0, 0, VertexElementFormat::R32G32B32A32_FLOAT},
        {"TEXCOORD", 1, 5, VertexElementFormat::R32G32_FLOAT},
        {"COLOR", 0, 2, VertexElementFormat::R8G8B8A8_UNORM},
        {"NORMAL", 0, 1, VertexElementFormat::R32G32B32A32_FLOAT},
        {"TEXCOORD", 0, 4, VertexElementFormat::R32G32_FLOAT},
        {"TANGENT", 0, 3, VertexElementFormat::R32_FLOAT},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = p.generatedLayout[i];
        EXPECT_EQ(e.semanticName, expected[i].semantic) << i;
        EXPECT_EQ(e.semanticIndex, expected[i].index) << i;
        EXPECT_EQ(e.inputSlot, expected[i].slot) << i;
        EXPECT_EQ(e.format, expected[i].format) << i;
    }
    EXPECT_TRUE(p.bHasNormals && p.bHasColors && p.bHasTangents);
    EXPECT_EQ(p.numTextureCoords, 2u);
    EXPECT_TRUE(p.Params.empty()) << "a structure declares no parameters";
}

// BLENDINDICES is not a known semantic, so reading stops there and the texture coordinate behind
// it is never recorded. The flags stay unset even though a COLOR member was already seen, which
// means they are set only once the whole structure has been read.
TEST(ShaderProcessor, StructureWithAnUnknownMemberGetsNoSlots) {
    ShaderProcessor p(nullptr);
    p.ProcessShader(R"(
        struct Mixed {
            float4 pos : SV_Position;
            float4 col : COLOR;
            int id : BLENDINDICES;
            float2 uv : TEXCOORD0;
        };
        float after;
    )",
                    "t");
    // The members before the stop stay recorded, without numbering or flags.
    ASSERT_EQ(p.generatedLayout.size(), 2u);
    EXPECT_FALSE(p.bHasColors);
    EXPECT_EQ(p.numTextureCoords, 0u);
    ASSERT_EQ(p.Params.size(), 1u) << "the scan goes on after the structure";
    EXPECT_EQ(p.Params[0].name, "after");
}

// Type names match in either case, and entries that are unknown or lack an equals sign are skipped
// without failing the scan. The last block has no semicolon after its brace, and the declaration
// behind it must still be found.
TEST(ShaderProcessor, SamplerStates) {
    ShaderProcessor p(nullptr);
    ASSERT_TRUE(p.ProcessShader(R"(
        SamplerState plain;
        SamplerState wrapped {
            AddressU = Wrap;
            AddressV = Mirror;
            AddressW = Repeat;
            Filter = Point;
            MaxAnisotropy = 4;
            BorderColor = {0.25, 0.5, 0.75, 1.0};
            Unknown = Thing;
            NoEquals;
        };
        samplerstate packed { BorderColor = 0xFF00FF00; Filter = MIN_MAG_LINEAR_MIP_POINT;
                              AddressU = Border; AddressV = MirrorOnce; AddressW = Bogus; };
        SamplerState broken { BorderColor = {1, 2}; Filter = Anisotropic; }
        float after;
    )",
                                "t"));
    ASSERT_EQ(p.Samplers.size(), 4u);
    EXPECT_EQ(p.Samplers[0].name, "plain");
    EXPECT_EQ(p.Samplers[0].sampler, nullptr);
    const SamplerInfo& w = p.Samplers[1].info;
    EXPECT_EQ(w.addressU, AddressMode::Wrap);
    EXPECT_EQ(w.addressV, AddressMode::Mirror);
    // "Repeat" is accepted as another word for Wrap.
    EXPECT_EQ(w.addressW, AddressMode::Wrap);
    EXPECT_EQ(w.filter, FilterType::Point);
    EXPECT_EQ(w.maxAnisotropy, 4u);
    EXPECT_EQ(w.borderColor, Vect4(0.25f, 0.5f, 0.75f, 1.0f));
    const SamplerInfo& k = p.Samplers[2].info;
    // A border colour may be a packed hex number as well as a list of four floats.
    EXPECT_EQ(k.borderColor, Vect4::MakeFromRGBA(0xFF00FF00));
    EXPECT_EQ(k.filter, FilterType::MinMagLinearMipPoint);
    EXPECT_EQ(k.addressU, AddressMode::Border);
    EXPECT_EQ(k.addressV, AddressMode::MirrorOnce);
    EXPECT_EQ(k.addressW, AddressMode::Clamp) << "an unknown mode leaves the default";
    const SamplerInfo& b = p.Samplers[3].info;
    EXPECT_EQ(b.borderColor, Vect4()) << "a malformed colour list is abandoned";
    EXPECT_EQ(b.filter, FilterType::Anisotropic) << "the entries after it still apply";
    // Choosing the anisotropic filter without a MaxAnisotropy entry leaves the level at 16.
    EXPECT_EQ(b.maxAnisotropy, 16u);
    ASSERT_EQ(p.Params.size(), 1u);
    EXPECT_EQ(p.Params[0].name, "after");
    // Four samplers but three blocks, since "plain" has no braces.
    EXPECT_EQ(p.samplerBlocks.size(), 3u);
}

// The reported code is the character after "Address" minus 'U' (85). For 'u' that is 117 - 85 = 32
// and for 'X' 88 - 85 = 3; with no letter it is the string's ending zero, 0 - 85 = -85.
TEST(ShaderProcessor, AddressStateWithBadLetterIsFatal) {
    struct Case {
        const char* state;
        int code;
    } cases[] = {{"Addressu", 32}, {"AddressX", 3}, {"Address", -85}};
    for (const auto& c : cases) {
        // Turns the fatal error into a CrashException for the length of this scope, so that the
        // message can be checked and the test program keeps running.
        ScopedCrashThrows throws;
        ShaderProcessor p(nullptr);
        const std::string text = std::string("SamplerState s { ") + c.state + " = Wrap; };";
        try {
            p.ProcessShader(text.c_str(), "t");
            ADD_FAILURE() << c.state << " was accepted";
        } catch (const CrashException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Invalid shader address type " + std::to_string(c.code));
        }
    }
}

// bChanged is raised only when the stored bytes really differ, and StoreValue never lowers it, so
// the test resets it by hand between steps. Size counts as a difference too: the 8-byte pair
// starts with the same 2.0f that is already stored.
TEST(ShaderParam, StoreComparesBeforeStoring) {
    ShaderParam param;
    const float a = 1.0f, b = 2.0f;
    param.StoreValue(&a, 4);
    EXPECT_TRUE(param.bChanged);
    param.bChanged = false;
    param.StoreValue(&a, 4);
    EXPECT_FALSE(param.bChanged) << "the same bytes";
    param.StoreValue(&b, 4);
    EXPECT_TRUE(param.bChanged);
    param.bChanged = false;
    const float pair[2] = {2.0f, 0.0f};
    param.StoreValue(pair, 8);
    EXPECT_TRUE(param.bChanged) << "same leading bytes, other size";
    EXPECT_EQ(param.curValue.size(), 8u);
}
