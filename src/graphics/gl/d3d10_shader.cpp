/*
 * Builds vertex and pixel shaders from HLSL and feeds them their constants. Creation runs the
 * source through a ShaderProcessor, which collects parameters and samplers, gets GLSL from the
 * system's cache or from CompileHLSL, and has GL compile it in Build. The setters then only store
 * bytes in the parameters. UpdateParams packs these into one constant block and loads the
 * textures, and UploadTo writes that block to uniforms, so a new value reaches GL only after both
 * have run in that order.
 */
#include "graphics/gl/d3d10_shader.h"

#include <cstring>

#include "base/log.h"
#include "graphics/gl/d3d10_system.h"

namespace {

// The cache is asked by stage and by the text left after BlankSamplerBlocks, the same text that is
// compiled on a miss. The file name serves only for compiling and messages and is no part of the
// lookup. A null source counts as empty text.
bool CompileWithCache(D3D10System& system, const char* lpShader, const char* lpFileName,
                      bool bPixel, const ShaderProcessor& processor, CompiledShader& out,
                      const char* kind) {
    const std::string text = BlankSamplerBlocks(lpShader ? lpShader : "", processor);
    if (system.FindCompiled(bPixel, text, out))
        return true;
    std::string errors;
    if (!CompileHLSL(text, lpFileName, bPixel, processor, out, errors)) {
        if (!errors.empty())
            Log("Error compiling %s shader '%s':\r\n\r\n%s\r\n", kind, lpFileName, errors.c_str());
        CrashError("Compilation of %s shader '%s' failed, result = %08lX", kind, lpFileName,
                   (unsigned long)GL_INVALID_OPERATION);
    }
    system.StoreCompiled(bPixel, text, out);
    return true;
}

} // namespace

D3D10Shader::~D3D10Shader() {
    // Done while the object and its GL name still exist. The system is used without a check, so it
    // has to outlive its shaders.
    system.ForgetShader(this);
    if (glShader)
        glDeleteShader(glShader);
}

// Moves Params and Samplers out of the processor, so a caller must not look for them there
// afterwards. What depends on them, such as handles and sampler pairs, can only be worked out once
// this has run.
void D3D10Shader::Build(ShaderProcessor& processor, const std::string& glsl, GLenum stage,
                        const char* kind) {
    glShader = glCreateShader(stage);
    const char* src = glsl.c_str();
    glShaderSource(glShader, 1, &src, nullptr);
    glCompileShader(glShader);
    GLint ok = GL_FALSE;
    glGetShaderiv(glShader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char logText[4096] = {};
        // GL cuts a longer log to fit and ends it with a zero. The buffer starts zeroed, so it
        // prints as empty if nothing is written.
        glGetShaderInfoLog(glShader, sizeof logText, nullptr, logText);
        Log("Error compiling %s shader '%s':\r\n\r\n%s\r\n", kind, fileName.c_str(), logText);
        CrashError("Unable to create %s shader '%s', result = %08lX", kind, fileName.c_str(),
                   (unsigned long)GL_INVALID_OPERATION);
    }
    Params = std::move(processor.Params);
    Samplers = std::move(processor.Samplers);
    // The sizes add up without padding: a Matrix4x4 of 64 bytes and a Vector4 of 16 give 80. A
    // texture must count as 0, since UpdateParams leaves textures out of the block it checks
    // against this sum.
    constantSize = 0;
    for (const auto& p : Params)
        constantSize += ShaderParameterSize(p.type);
    serial = system.NextShaderSerial();
    InitializeDefaults();
}

std::unique_ptr<Shader> D3D10VertexShader::CreateVertexShader(D3D10System& system,
                                                              const char* lpShader,
                                                              const char* lpFileName) {
    if (!lpFileName)
        lpFileName = "";
    ShaderProcessor processor(&system);
    if (!processor.ProcessShader(lpShader, lpFileName))
        AppWarning("Unable to process vertex shader '%s'", lpFileName);
    std::unique_ptr<D3D10VertexShader> shader(new D3D10VertexShader(system));
    shader->fileName = lpFileName;
    CompileWithCache(system, lpShader, lpFileName, false, processor, shader->compiled, "vertex");
    shader->bHasNormals = processor.bHasNormals;
    shader->bHasColors = processor.bHasColors;
    shader->bHasTangents = processor.bHasTangents;
    shader->numTextureCoords = processor.numTextureCoords;
    shader->Build(processor, shader->compiled.glsl, GL_VERTEX_SHADER, "vertex");
    // The handle points into the shader's own Params, which Build has just filled. It is null when
    // the source declares no ViewProj.
    shader->hViewProj = shader->GetParameterByName("ViewProj");
    return shader;
}

std::unique_ptr<Shader> D3D10PixelShader::CreatePixelShader(D3D10System& system,
                                                            const char* lpShader,
                                                            const char* lpFileName) {
    if (!lpFileName)
        lpFileName = "";
    ShaderProcessor processor(&system);
    if (!processor.ProcessShader(lpShader, lpFileName))
        AppWarning("Unable to process pixel shader '%s'", lpFileName);
    std::unique_ptr<D3D10PixelShader> shader(new D3D10PixelShader(system));
    shader->fileName = lpFileName;
    CompileWithCache(system, lpShader, lpFileName, true, processor, shader->compiled, "pixel");
    shader->Build(processor, shader->compiled.glsl, GL_FRAGMENT_SHADER, "pixel");
    // GLSL samples through one uniform that joins a texture and a sampler, so each pair is traced
    // back to the texture's unit and the sampler's place in Samplers. With Samplers holding A and
    // B, a pair of B and a texture whose textureID is 0 gets unit 0 and slot 1.
    for (const auto& cs : shader->compiled.combinedSamplers) {
        SamplerUse use;
        use.uniformName = cs.name;
        bool found = false;
        for (const auto& p : shader->Params)
            if (p.type == ShaderParameterType::Texture && p.name == cs.textureName) {
                use.textureUnit = p.textureID;
                found = true;
                break;
            }
        // A pair whose texture is not among the parameters gets no entry, while one whose sampler
        // is not found keeps the default slot of SamplerUse.
        if (!found)
            continue;
        for (size_t j = 0; j < shader->Samplers.size(); ++j)
            if (shader->Samplers[j].name == cs.samplerName) {
                use.samplerSlot = int(j);
                break;
            }
        shader->samplerUses.push_back(use);
    }
    return shader;
}

ShaderParamHandle D3D10Shader::GetParameter(uint32_t index) const {
    if (index >= Params.size())
        return nullptr;
    // Handles are plain pointers into Params and are written through by the setters, hence the
    // cast. They hold only while Params is not resized or replaced.
    return const_cast<ShaderParam*>(&Params[index]);
}

ShaderParamHandle D3D10Shader::GetParameterByName(const char* name) const {
    if (!name)
        return nullptr;
    // The first exact match wins, and case counts.
    for (const auto& p : Params)
        if (p.name == name)
            return const_cast<ShaderParam*>(&p);
    return nullptr;
}

void D3D10Shader::GetParameterInfo(ShaderParamHandle param, ShaderParameterInfo& info) const {
    // A null handle leaves info as the caller passed it.
    if (!param)
        return;
    info.type = param->type;
    info.name = param->name;
}

void D3D10Shader::SetBool(ShaderParamHandle param, bool value) {
    // Widened to four bytes because UploadTo reads a Bool back as a 32-bit integer.
    const int32_t v = value ? 1 : 0;
    SetValue(param, &v, sizeof v);
}
void D3D10Shader::SetFloat(ShaderParamHandle param, float value) {
    SetValue(param, &value, sizeof value);
}
void D3D10Shader::SetInt(ShaderParamHandle param, int value) {
    const int32_t v = value;
    SetValue(param, &v, sizeof v);
}
void D3D10Shader::SetMatrix(ShaderParamHandle param, const float* matrix) {
    if (matrix)
        SetValue(param, matrix, sizeof(float) * 16);
}
void D3D10Shader::SetVector(ShaderParamHandle param, const Vect& value) {
    // Copies 12 bytes starting at x, so x, y and z must lie next to each other in Vect.
    SetValue(param, &value.x, sizeof(float) * 3);
}
void D3D10Shader::SetVector2(ShaderParamHandle param, const Vect2& value) {
    SetValue(param, &value.x, sizeof(float) * 2);
}
void D3D10Shader::SetVector4(ShaderParamHandle param, const Vect4& value) {
    SetValue(param, &value.x, sizeof(float) * 4);
}
void D3D10Shader::SetTexture(ShaderParamHandle param, Texture* texture) {
    // The value stored is the pointer itself, not the texture. UpdateParams passes it to the
    // system later, so the texture must still exist then or have been replaced by another value.
    SetValue(param, &texture, sizeof texture);
}
// The typed setters all end here, so a null handle from a failed lookup is ignored by each of
// them.
void D3D10Shader::SetValue(ShaderParamHandle param, const void* data, size_t size) {
    if (!param)
        return;
    param->StoreValue(data, size);
}

void D3D10Shader::InitializeDefaults() {
    for (auto& p : Params)
        if (!p.defaultValue.empty()) {
            p.curValue = p.defaultValue;
            // Marked as changed so that the first UpdateParams builds a block even if no setter
            // was called.
            p.bChanged = true;
        }
}

void D3D10Shader::UpdateParams() {
    List<uint8_t> buffer;
    bool bUpload = false;
    for (auto& p : Params) {
        if (p.type == ShaderParameterType::Texture) {
            // A texture parameter that was never set has no bytes and is skipped, whereas one set
            // to null is passed on as null.
            if (p.curValue.size() == sizeof(Texture*)) {
                Texture* texture = nullptr;
                std::memcpy(&texture, p.curValue.data(), sizeof texture);
                system.LoadTexture(texture, p.textureID);
            }
            continue;
        }
        if (p.curValue.empty()) {
            AppWarning("D3D10Shader::UpdateParams: shader parameter '%s' not set", p.name.c_str());
            return;
        }
        buffer.insert(buffer.end(), p.curValue.begin(), p.curValue.end());
        if (p.bChanged) {
            bUpload = true;
            p.bChanged = false;
        }
    }
    // UploadTo finds each constant by adding up declared sizes, so a value stored with the wrong
    // size would shift all those after it.
    if (buffer.size() != constantSize) {
        AppWarning("D3D10Shader::UpdateParams: invalid parameter specifications, constant size "
                   "given: %d, constant size expected: %d",
                   int(buffer.size()), int(constantSize));
        return;
    }
    // One changed parameter replaces the whole block. The generation rises only then, so an equal
    // number means the same constants.
    if (bUpload) {
        constants = std::move(buffer);
        ++generation;
    }
}

// Walks the block in the order UpdateParams packed it, while locations are indexed by parameter,
// textures included. For a Matrix4x4, a texture and a Vector4, the vector is read at offset 64 and
// uses locations[2]. The uniforms go to the program in use, so that must be the one the locations
// came from.
void D3D10Shader::UploadTo(const List<GLint>& locations) const {
    size_t offset = 0;
    for (size_t i = 0; i < Params.size(); ++i) {
        const ShaderParam& p = Params[i];
        const uint32_t size = ShaderParameterSize(p.type);
        if (p.type == ShaderParameterType::Texture || size == 0)
            continue;
        // Before the first successful UpdateParams the block is empty, and nothing is sent.
        if (offset + size > constants.size())
            return;
        const uint8_t* bytes = constants.data() + offset;
        // Advanced before the location is checked, because an unused constant still takes up its
        // space in the block.
        offset += size;
        const GLint loc = i < locations.size() ? locations[i] : -1;
        if (loc < 0)
            continue; // declared but not used by the code
        // Sixteen floats hold the largest type, a Matrix4x4. Bool and Int need their bits read as
        // an integer, so the first four bytes are copied a second time.
        float f[16];
        int32_t iv = 0;
        std::memcpy(f, bytes, size);
        std::memcpy(&iv, bytes, 4);
        switch (p.type) {
        case ShaderParameterType::Bool:
        case ShaderParameterType::Int:
            glUniform1i(loc, iv);
            break;
        case ShaderParameterType::Float:
            glUniform1fv(loc, 1, f);
            break;
        case ShaderParameterType::Vector2:
            glUniform2fv(loc, 1, f);
            break;
        case ShaderParameterType::Vector3:
            glUniform3fv(loc, 1, f);
            break;
        case ShaderParameterType::Vector4:
            glUniform4fv(loc, 1, f);
            break;
        case ShaderParameterType::Matrix3x3:
            glUniformMatrix3fv(loc, 1, GL_FALSE, f);
            break;
        case ShaderParameterType::Matrix4x4:
            glUniformMatrix4fv(loc, 1, GL_FALSE, f);
            break;
        default:
            break;
        }
    }
}
