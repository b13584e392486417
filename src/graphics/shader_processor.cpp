/*
 * Collects a shader's top-level parameters, sampler states and vertex-input elements in one
 * forward pass, without building a syntax tree. ProcessShader clears the old results and runs a
 * Scan, whose Run loop tracks nesting depth and whether a statement has just ended. At such a
 * point it looks a few tokens ahead and hands the declaration to the reader for structures,
 * sampler states or parameters. The readers share the tokenizer's position with Run, so what they
 * consume and what they leave behind decides whether depth and statement end stay correct.
 */
#include "graphics/shader_processor.h"

#include <cctype>
#include <cstring>

#include "base/log.h"
#include "graphics/shader_tokenizer.h"

uint32_t ShaderParameterSize(ShaderParameterType type) {
    switch (type) {
    case ShaderParameterType::Bool:
    case ShaderParameterType::Float:
    case ShaderParameterType::Int:
        return 4;
    case ShaderParameterType::Vector2:
        return 8;
    case ShaderParameterType::Vector3:
        return 12;
    case ShaderParameterType::Vector4:
        return 16;
    // Nine packed floats, 9 * 4 = 36, with no padding of rows to 16 bytes.
    case ShaderParameterType::Matrix3x3:
        return 36;
    case ShaderParameterType::Matrix4x4:
        return 64;
    default:
        return 0;
    }
}

void ShaderParam::StoreValue(const void* data, size_t size) {
    // The size is compared first, so memcmp never reads past curValue. With size 0, data is not
    // touched and may be null.
    if (curValue.size() != size || (size && std::memcmp(curValue.data(), data, size) != 0)) {
        curValue.resize(size);
        if (size)
            std::memcpy(curValue.data(), data, size);
        // Only ever set here; whoever uses the value has to clear it.
        bChanged = true;
    }
}

namespace {

// Appends the value's bytes in the machine's own order, so a float or an int adds four bytes.
template <typename T> void AppendBytes(List<uint8_t>& out, T value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// Semantics are matched by prefix, so "TEXCOORD3" finds "TEXCOORD". The spelling here is the one
// stored in the layout, and NumberSlots looks elements up by exactly these strings.
const char* const kSemantics[] = {"SV_Position", "NORMAL", "COLOR", "TANGENT", "TEXCOORD"};

} // namespace

// One pass over one text; holds the tokenizer and the processor it fills.
class ShaderProcessor::Scan {
public:
    Scan(ShaderProcessor& out, std::string_view text) : out(out), tok(text) {}

    bool Run();

private:
    void ReadStruct();
    void ReadSamplerState(const std::string& name);
    void ReadParameter(const std::string& type, const std::string& name);
    void ReadDefault(ShaderParam& param, const std::string& type);
    void ApplySamplerState(SamplerInfo& info, const std::string& state);
    void NumberSlots();

    ShaderProcessor& out;
    ShaderTokenizer tok;
    // Cleared by a malformed value or an unsupported texture type; the scan goes on and Run
    // returns it at the end.
    bool bSuccess = true;
    // True where a new top-level declaration may begin: at the start of the text and after a ';'
    // or '}' at depth 0.
    bool bStatementEnd = true;
    // Open braces and parentheses. A reader that consumes an opener must also consume its closer
    // or adjust this count, or Run would not get back to 0.
    int depth = 0;
    // Texture units are handed out in declaration order, one per declaration.
    uint32_t nextTextureUnit = 0;
};

bool ShaderProcessor::ProcessShader(const char* shader, const char* /*filename*/) {
    // Earlier results are dropped first, so one processor can scan several shaders in turn.
    Params.clear();
    Samplers.clear();
    generatedLayout.clear();
    samplerBlocks.clear();
    bHasNormals = bHasColors = bHasTangents = false;
    numTextureCoords = 0;
    // A null shader is scanned as empty text and succeeds. The tokenizer keeps only a view, so
    // this string has to outlive the scan.
    std::string text = shader ? shader : "";
    Scan scan(*this, text);
    return scan.Run();
}

bool ShaderProcessor::Scan::Run() {
    std::string token;
    while (tok.GetNextToken(token)) {
        const bool single = token.size() == 1 && std::strchr("(){}[];", token[0]);
        // "const" and "void" fall through to the end of the loop, which clears bStatementEnd. The
        // rest of such a statement then passes by without being recorded.
        if (depth == 0 && bStatementEnd && !single && token != "const" && token != "void") {
            bStatementEnd = false;
            if (token == "struct") {
                ReadStruct();
                continue;
            }
            size_t afterFirst = tok.GetPos();
            std::string type = token, name, next;
            // The word after "uniform" is the real type.
            if (type == "uniform" && !tok.GetNextToken(type))
                break;
            if (!tok.GetNextToken(name))
                break;
            // A "(" after the name means a function. Going back to just after the first word lets
            // the loop below count the parameter list and the body, so nothing inside them is
            // taken for a global.
            if (tok.GetNextToken(next, true) && next == "(") {
                tok.SetPos(afterFirst);
                continue;
            }
            if (EqualsI(type, "SamplerState"))
                ReadSamplerState(name);
            else
                ReadParameter(type, name);
            continue;
        }
        if (token == "{" || token == "(")
            ++depth;
        else if (token == "}" || token == ")")
            --depth;
        // A '}' ends a statement too, since a function body has no ';' after it. A ')' does not,
        // so the body after a parameter list is not read as a declaration.
        if (depth == 0)
            bStatementEnd = token == ";" || token == "}";
    }
    return bSuccess;
}

// Reads members as long as each is a float scalar or vector with a known semantic. Slots are
// numbered only when the closing brace is reached that way.
void ShaderProcessor::Scan::ReadStruct() {
    std::string name, token;
    if (!tok.GetNextToken(name))
        return;
    size_t afterName = tok.GetPos();
    if (!tok.GetNextToken(token) || token != "{") {
        tok.SetPos(afterName);
        return;
    }
    // The opening brace was consumed here, so Run will not count it. On an early return Run meets
    // the closing brace and brings the depth back down.
    ++depth;
    for (;;) {
        size_t memberStart = tok.GetPos();
        std::string type, memberName, colon, semantic;
        if (!tok.GetNextToken(type))
            return;
        if (type == "}") {
            --depth;
            bStatementEnd = depth == 0;
            NumberSlots();
            return;
        }
        // The length limit admits "float" and "float2" to "float4" but keeps out matrices such as
        // "float4x4".
        const bool floatType = type.size() >= 5 && type.size() <= 6 && StartsWithI(type, "float");
        bool known = false;
        const char* canonical = nullptr;
        if (floatType && tok.GetNextToken(memberName) && tok.GetNextToken(colon) && colon == ":" &&
            tok.GetNextToken(semantic)) {
            for (const char* s : kSemantics)
                if (StartsWithI(semantic, s)) {
                    known = true;
                    canonical = s;
                    break;
                }
        }
        if (!known) {
            // The rest of the structure is only counted for depth; it gets no slots.
            tok.SetPos(memberStart);
            return;
        }
        std::string semi;
        // Only peeked, so that GotoToken can still find the ';'. A member with anything else after
        // its semantic is passed over and adds no element.
        if (!tok.GetNextToken(semi, true) || semi != ";") {
            tok.GotoToken(";", true);
            continue;
        }
        tok.GetNextToken(semi);

        ShaderInputElement element;
        element.semanticName = canonical;
        const size_t len = std::strlen(canonical);
        // The digit after the semantic's name is the index: "TEXCOORD3" has '3' at position 8,
        // giving 3. Without a digit it stays 0.
        if (semantic.size() > len && std::isdigit(static_cast<unsigned char>(semantic[len])))
            element.semanticIndex = uint32_t(semantic[len] - '0');
        // Only a bare color semantic gets the packed byte format; with an index, the member's type
        // decides. VertexElementFormat has no three-component entry, so float3 shares the
        // four-component one.
        if (EqualsI(semantic, "color"))
            element.format = VertexElementFormat::R8G8B8A8_UNORM;
        else if (type.size() == 5)
            element.format = VertexElementFormat::R32_FLOAT;
        else if (type[5] == '2')
            element.format = VertexElementFormat::R32G32_FLOAT;
        else if (type[5] == '3' || type[5] == '4')
            element.format = VertexElementFormat::R32G32B32A32_FLOAT;
        out.generatedLayout.push_back(element);
    }
}

// Gives out slots in a fixed order, whatever the order of declaration: position, normal, color,
// tangent, then texture coordinates. An absent semantic takes no slot: a structure with TEXCOORD0
// declared before SV_Position, and nothing else, gets position in slot 0 and TEXCOORD0 in slot 1.
void ShaderProcessor::Scan::NumberSlots() {
    uint32_t slot = 0;
    auto numberFirst = [&](const char* semantic) {
        for (auto& e : out.generatedLayout)
            if (e.semanticName == semantic) {
                e.inputSlot = slot++;
                return true;
            }
        return false;
    };
    numberFirst("SV_Position");
    if (numberFirst("NORMAL"))
        out.bHasNormals = true;
    if (numberFirst("COLOR"))
        out.bHasColors = true;
    if (numberFirst("TANGENT"))
        out.bHasTangents = true;
    // Each pass looks for the next index in sequence, so the count is also the index wanted. The
    // loop stops at the first index that is missing.
    for (bool found = true; found;) {
        found = false;
        for (auto& e : out.generatedLayout)
            if (e.semanticName == "TEXCOORD" && e.semanticIndex == out.numTextureCoords) {
                e.inputSlot = slot++;
                ++out.numTextureCoords;
                found = true;
                break;
            }
    }
}

void ShaderProcessor::Scan::ReadSamplerState(const std::string& name) {
    ShaderSampler sampler;
    sampler.name = name;
    std::string token;
    size_t blockStart = tok.GetPos();
    // Without a block the sampler keeps its default states. The ';' is left unread for Run, which
    // needs it to see the end of the statement.
    if (!tok.GetNextToken(token, true) || token != "{") {
        tok.GotoToken(";", false);
        out.Samplers.push_back(std::move(sampler));
        return;
    }
    tok.GetNextToken(token);
    // The position is just past the '{', so one less is the brace itself.
    blockStart = tok.GetPos() - 1;
    for (;;) {
        std::string state, eq;
        if (!tok.GetNextToken(state))
            break;
        if (state == "}")
            break;
        // An entry without '=' is dropped up to and including its ';', and the block goes on.
        if (!tok.GetNextToken(eq, true) || eq != "=") {
            tok.GotoToken(";", true);
            continue;
        }
        tok.GetNextToken(eq);
        ApplySamplerState(sampler.info, state);
    }
    // The closing brace has been read, so the position is the exclusive end of the range. Offsets
    // count from the start of the text given to ProcessShader.
    out.samplerBlocks.emplace_back(blockStart, tok.GetPos());
    if (out.system)
        sampler.sampler = out.system->CreateSamplerState(sampler.info);
    if (tok.GetNextToken(token, true) && token == ";")
        tok.GetNextToken(token);
    // The ';' may have been consumed just above, where Run cannot see it, so the end of the
    // statement is marked by hand.
    bStatementEnd = true;
    out.Samplers.push_back(std::move(sampler));
}

// Called with the position just after '='. An unknown state still has its value read, but changes
// nothing.
void ShaderProcessor::Scan::ApplySamplerState(SamplerInfo& info, const std::string& state) {
    std::string value;
    size_t valueStart = tok.GetPos();
    if (!tok.GetNextToken(value))
        return;
    auto finishEntry = [&] {
        std::string semi;
        if (tok.GetNextToken(semi, true) && semi == ";")
            tok.GetNextToken(semi);
    };
    // The axis is the eighth character, an upper-case U, V or W.
    if (state.size() >= 7 && StartsWithI(state, "Address")) {
        const char letter = state.size() > 7 ? state[7] : 0;
        AddressMode* mode = letter == 'U'   ? &info.addressU
                            : letter == 'V' ? &info.addressV
                            : letter == 'W' ? &info.addressW
                                            : nullptr;
        // The number reported is the distance from 'U' (85), so AddressX gives 88 - 85 = 3. The
        // assignments below write through mode, so CrashError must not return.
        if (!mode)
            CrashError("Invalid shader address type %d", int(letter) - 85);
        if (EqualsI(value, "Wrap") || EqualsI(value, "Repeat"))
            *mode = AddressMode::Wrap;
        else if (EqualsI(value, "Clamp") || EqualsI(value, "None"))
            *mode = AddressMode::Clamp;
        else if (EqualsI(value, "Mirror"))
            *mode = AddressMode::Mirror;
        else if (EqualsI(value, "Border"))
            *mode = AddressMode::Border;
        else if (EqualsI(value, "MirrorOnce"))
            *mode = AddressMode::MirrorOnce;
    } else if (EqualsI(state, "MaxAnisotropy")) {
        int v;
        if (TokenToInt(value, v))
            info.maxAnisotropy = uint32_t(v);
    } else if (EqualsI(state, "Filter")) {
        // Short and long spellings share an entry's filter. A name not listed leaves the filter as
        // it was.
        static const std::pair<const char*, FilterType> filters[] = {
            {"Linear", FilterType::Linear},
            {"MIN_MAG_MIP_LINEAR", FilterType::Linear},
            {"Point", FilterType::Point},
            {"MIN_MAG_MIP_POINT", FilterType::Point},
            {"Anisotropic", FilterType::Anisotropic},
            {"MIN_MAG_POINT_MIP_LINEAR", FilterType::MinMagPointMipLinear},
            {"MIN_POINT_MAG_LINEAR_MIP_POINT", FilterType::MinPointMagLinearMipPoint},
            {"MIN_POINT_MAG_MIP_LINEAR", FilterType::MinPointMagMipLinear},
            {"MIN_LINEAR_MAG_MIP_POINT", FilterType::MinLinearMagMipPoint},
            {"MIN_LINEAR_MAG_POINT_MIP_LINEAR", FilterType::MinLinearMagPointMipLinear},
            {"MIN_MAG_LINEAR_MIP_POINT", FilterType::MinMagLinearMipPoint},
        };
        for (const auto& [name, filter] : filters)
            if (EqualsI(value, name)) {
                info.filter = filter;
                break;
            }
    } else if (EqualsI(state, "BorderColor")) {
        if (value == "{") {
            float c[4];
            std::string t;
            bool ok = true;
            // Wants exactly four numbers with commas between them, and none after the last.
            for (int i = 0; i < 4 && ok; ++i) {
                ok = tok.GetNextToken(t) && TokenToFloat(t, c[i]);
                if (ok && i < 3)
                    ok = tok.GetNextToken(t) && t == ",";
            }
            if (ok)
                ok = tok.GetNextToken(t) && t == "}";
            if (!ok) {
                // Going back to before the '{' lets GotoToken pass the braces as one group. It
                // consumes the ';', which is why finishEntry is skipped; the border colour keeps
                // its earlier value.
                tok.SetPos(valueStart);
                tok.GotoToken(";", true);
                return;
            }
            info.borderColor = Vect4(c[0], c[1], c[2], c[3]);
        } else {
            int packed;
            // Hexadecimal arrives as signed decimal text: 0xFF0000FF comes as "-16776961", which
            // fits an int, and the cast to uint32_t restores the same bits.
            if (TokenToInt(value, packed))
                info.borderColor = Vect4::MakeFromRGBA(uint32_t(packed));
        }
    }
    finishEntry();
}

// Records one parameter and normally stops before the ';'. Anything in between, such as a register
// binding, is left for Run to pass over.
void ShaderProcessor::Scan::ReadParameter(const std::string& type, const std::string& name) {
    ShaderParam param;
    param.name = name;
    std::string token;
    if (tok.GetNextToken(token, true) && token == "[") {
        tok.GetNextToken(token);
        std::string count, close;
        tok.GetNextToken(count);
        int n = 0;
        // A size that is not a plain number, such as a macro name, leaves arrayCount at 0.
        if (TokenToInt(count, n))
            param.arrayCount = uint32_t(n);
        // The parameter is still recorded, with its type left Unknown.
        if (!tok.GetNextToken(close) || close != "]") {
            tok.GotoToken(";", false);
            out.Params.push_back(std::move(param));
            return;
        }
    }

    // These names are matched exactly. A type not listed is recorded as Unknown and does not fail
    // the scan.
    if (type == "int")
        param.type = ShaderParameterType::Int;
    else if (type == "bool")
        param.type = ShaderParameterType::Bool;
    else if (type == "float")
        param.type = ShaderParameterType::Float;
    else if (type == "float2")
        param.type = ShaderParameterType::Vector2;
    else if (type == "float3")
        param.type = ShaderParameterType::Vector3;
    else if (type == "float4")
        param.type = ShaderParameterType::Vector4;
    else if (type == "float3x3")
        param.type = ShaderParameterType::Matrix3x3;
    else if (type == "float4x4")
        param.type = ShaderParameterType::Matrix4x4;
    else if (StartsWithI(type, "texture")) {
        param.type = ShaderParameterType::Texture;
        param.textureID = nextTextureUnit++;
        // What follows the seven letters of "texture" is the dimension: "Texture2D" leaves "2D".
        // Any other ending fails the scan, but the parameter is recorded and keeps its unit.
        const std::string rest = ToUpper(std::string_view(type).substr(7));
        if (rest != "1D" && rest != "2D" && rest != "3D" && rest != "CUBE")
            bSuccess = false;
    }

    // The '=' is only peeked, so the initialiser of a bool or texture stays unread and Run skips
    // it.
    if (tok.GetNextToken(token, true) && token == "=" && param.type != ShaderParameterType::Bool &&
        param.type != ShaderParameterType::Texture) {
        tok.GetNextToken(token);
        ReadDefault(param, type);
    }
    out.Params.push_back(std::move(param));
}

// Called just after the '='. Appends the initialiser's values as raw bytes, taking the shape from
// the type's name and not from param.type.
void ShaderProcessor::Scan::ReadDefault(ShaderParam& param, const std::string& type) {
    std::string token;
    if (type == "int") {
        int v;
        if (tok.GetNextToken(token) && TokenToInt(token, v))
            AppendBytes(param.defaultValue, v);
        else
            bSuccess = false;
        return;
    }
    if (type == "float") {
        float v;
        if (tok.GetNextToken(token) && TokenToFloat(token, v))
            AppendBytes(param.defaultValue, v);
        else
            bSuccess = false;
        return;
    }
    if (type.size() < 6 || type.compare(0, 5, "float") != 0 ||
        !std::isdigit((unsigned char)type[5]))
        return;
    // Rows and columns come from the digits: "float3" gives 3 * 1 = 3 values (12 bytes),
    // "float4x4" gives 4 * 4 = 16 (64 bytes).
    int n = type[5] - '0', m = 1;
    if (type.size() >= 8 && type[6] == 'x') {
        if (!std::isdigit((unsigned char)type[7])) {
            bSuccess = false;
            return;
        }
        m = type[7] - '0';
    }
    if (n < 1 || n > 4 || m < 1 || m > 4) {
        bSuccess = false;
        return;
    }
    const int count = n * m;
    if (count == 1) {
        float v;
        if (tok.GetNextToken(token) && TokenToFloat(token, v))
            AppendBytes(param.defaultValue, v);
        else
            bSuccess = false;
        return;
    }
    // An initialiser without braces, such as a constructor call, is skipped and leaves the default
    // empty without failing the scan.
    if (!tok.GetNextToken(token, true) || token != "{") {
        tok.GotoToken(";", false);
        return;
    }
    tok.GetNextToken(token);
    for (int i = 0; i < count; ++i) {
        float v;
        if (!tok.GetNextToken(token, true) || token == "}" || token == ";") {
            // Fewer values than the type holds: the default stays incomplete.
            tok.GotoToken(";", false);
            return;
        }
        tok.GetNextToken(token);
        if (!TokenToFloat(token, v)) {
            bSuccess = false;
            tok.GotoToken(";", false);
            return;
        }
        AppendBytes(param.defaultValue, v);
        // The last value has no separator to check. For a float4, "{1, 2}" ends here after two
        // values, leaving 8 bytes and no failure.
        if (i + 1 < count) {
            if (tok.GetNextToken(token, true) && token == "}") {
                tok.GotoToken(";", false);
                return;
            }
            if (token != ",") {
                bSuccess = false;
                tok.GotoToken(";", false);
                return;
            }
            tok.GetNextToken(token);
        }
    }
    // More values than the type holds: the default is already full, so the rest is dropped.
    // GotoToken consumes the ';' here, so the statement end must be set for Run.
    if (!tok.GetNextToken(token, true) || token != "}") {
        tok.GotoToken(";", true);
        bStatementEnd = true;
        return;
    }
    // The '{' was consumed here, so its '}' must be too; Run would otherwise count the depth down
    // to -1.
    tok.GetNextToken(token);
}
