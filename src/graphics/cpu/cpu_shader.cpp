/*
 * Turns a shader file into its parameter list plus a native kernel chosen by the file's name.
 * Create processes the text, fills in defaults and looks up the handles the kernels read; setters
 * write through such handles, and ReadFloats and BindTextures take the values out again for a
 * draw. A handle is a pointer into Params, so the list must not grow or be reordered once Create
 * has filled it.
 */
#include "graphics/cpu/cpu_shader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/log.h"
#include "graphics/cpu/cpu_system.h"

namespace {

// "shaders/DownscaleYUV1.5.pShader" -> "DownscaleYUV1.5".
std::string BaseName(const char* fileName) {
    std::string name = fileName ? fileName : "";
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    // Just the two known endings are cut, so a bare DownscaleYUV1.5 keeps its .5, which is part of
    // the factor.
    if (dot != std::string::npos && dot > 0 &&
        (name.compare(dot, std::string::npos, ".pShader") == 0 ||
         name.compare(dot, std::string::npos, ".vShader") == 0))
        name.erase(dot);
    return name;
}

bool KernelFor(const std::string& name, PixelKernel& kernel, Downscale& downscale) {
    if (name == "DrawTexture") {
        kernel = PixelKernel::DrawTexture;
    } else if (name == "AlphaIgnore") {
        kernel = PixelKernel::AlphaIgnore;
    } else if (name == "ColorKey_RGB") {
        kernel = PixelKernel::ColorKey;
    } else if (name == "DrawSolid") {
        kernel = PixelKernel::Solid;
    } else if (name == "CameraYUYV") {
        kernel = PixelKernel::CameraPacked;
    } else if (name == "CameraYUVPlanar") {
        kernel = PixelKernel::CameraPlanar;
    } else if (name == "DrawYUVTexture") {
        kernel = PixelKernel::ConvertYCbCr;
        downscale = {1, 1};
    } else if (name.rfind("DownscaleYUV", 0) == 0) {
        // The text after the 12 letters of DownscaleYUV must be a number to its end: 1.5 can pass,
        // while an empty rest or 2x is refused, and Create then falls back to DrawTexture with a
        // warning.
        const std::string factor = name.substr(12);
        char* end = nullptr;
        const float value = std::strtof(factor.c_str(), &end);
        if (factor.empty() || *end != '\0' || !DownscaleFromFactor(value, downscale))
            return false;
        kernel = PixelKernel::ConvertYCbCr;
    } else {
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<Shader> CPUShader::Create(CPUSystem& system, bool bPixel, const char* lpShader,
                                          const char* lpFileName) {
    if (!lpFileName)
        lpFileName = "";
    ShaderProcessor processor(&system);
    const char* kind = bPixel ? "pixel" : "vertex";
    const bool bProcessed = processor.ProcessShader(lpShader ? lpShader : "", lpFileName);
    if (!bProcessed)
        AppWarning("Unable to process %s shader '%s'", kind, lpFileName);
    // Nothing is compiled here, but a file that is no shader fails as it does on GL, so a
    // broken installation shows the same way whichever renderer runs.
    if (!bProcessed || !lpShader || !std::strstr(lpShader, "main"))
        CrashError("Compilation of %s shader '%s' failed, result = %08lX", kind, lpFileName, 1ul);
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<CPUShader> shader(new CPUShader(system));
    shader->bPixel = bPixel;
    shader->fileName = lpFileName;
    shader->Params = std::move(processor.Params);
    shader->Samplers = std::move(processor.Samplers);
    if (bPixel && !KernelFor(BaseName(lpFileName), shader->kernel, shader->downscale)) {
        system.WarnUnknownShader(lpFileName);
        shader->kernel = PixelKernel::DrawTexture;
    }
    shader->InitializeDefaults();
    // Looked up after Params has been moved in, because the handles point at its elements. A name
    // the file lacks gives null, which SetValue and ReadFloats pass over.
    shader->hViewProj = shader->GetParameterByName("ViewProj");
    shader->hOutputColor = shader->GetParameterByName("outputColor");
    shader->hColor = shader->GetParameterByName("color");
    shader->hKeyColor = shader->GetParameterByName("keyColor");
    shader->hSimilarity = shader->GetParameterByName("similarity");
    shader->hBlend = shader->GetParameterByName("blend");
    shader->hSpill = shader->GetParameterByName("spill");
    shader->hFullRange = shader->GetParameterByName("fullRange");
    shader->hUseColorKey = shader->GetParameterByName("useColorKey");
    shader->hPictureSize = shader->GetParameterByName("pictureSize");
    return shader;
}

// The system holds plain pointers to the bound shaders and must drop this one before it dies.
CPUShader::~CPUShader() {
    system.ForgetShader(this);
}

ShaderParamHandle CPUShader::GetParameter(uint32_t index) const {
    if (index >= Params.size())
        return nullptr;
    // The const is cast away because handles are what the setters write through.
    return const_cast<ShaderParam*>(&Params[index]);
}

ShaderParamHandle CPUShader::GetParameterByName(const char* name) const {
    if (!name)
        return nullptr;
    for (const auto& p : Params)
        if (p.name == name)
            return const_cast<ShaderParam*>(&p);
    return nullptr;
}

void CPUShader::GetParameterInfo(ShaderParamHandle param, ShaderParameterInfo& info) const {
    if (!param)
        return;
    info.type = param->type;
    info.name = param->name;
}

void CPUShader::SetBool(ShaderParamHandle param, bool value) {
    // Stored as a four-byte integer, not as a one-byte bool.
    const int32_t v = value ? 1 : 0;
    SetValue(param, &v, sizeof v);
}
void CPUShader::SetFloat(ShaderParamHandle param, float value) {
    SetValue(param, &value, sizeof value);
}
void CPUShader::SetInt(ShaderParamHandle param, int value) {
    const int32_t v = value;
    SetValue(param, &v, sizeof v);
}
void CPUShader::SetMatrix(ShaderParamHandle param, const float* matrix) {
    if (matrix)
        SetValue(param, matrix, sizeof(float) * 16);
}
void CPUShader::SetVector(ShaderParamHandle param, const Vect& value) {
    SetValue(param, &value.x, sizeof(float) * 3);
}
void CPUShader::SetVector2(ShaderParamHandle param, const Vect2& value) {
    SetValue(param, &value.x, sizeof(float) * 2);
}
void CPUShader::SetVector4(ShaderParamHandle param, const Vect4& value) {
    SetValue(param, &value.x, sizeof(float) * 4);
}
// What is stored is the pointer, not the texture; BindTextures reads it back, so the texture has
// to outlive the draws that use the parameter.
void CPUShader::SetTexture(ShaderParamHandle param, Texture* texture) {
    SetValue(param, &texture, sizeof texture);
}
void CPUShader::SetValue(ShaderParamHandle param, const void* data, size_t size) {
    if (param)
        param->StoreValue(data, size);
}

void CPUShader::InitializeDefaults() {
    // A parameter without a default keeps the value it has.
    for (auto& p : Params)
        if (!p.defaultValue.empty()) {
            p.curValue = p.defaultValue;
            p.bChanged = true;
        }
}

void CPUShader::ReadFloats(ShaderParamHandle param, float* out, int count) const {
    if (!param)
        return;
    // Copies as much as is stored and leaves the rest of out alone: a parameter of three floats
    // read with count 4 keeps the caller's fourth. Callers therefore fill out with their fallback
    // first.
    const size_t n = std::min(param->curValue.size(), sizeof(float) * size_t(count));
    std::memcpy(out, param->curValue.data(), n);
}

void CPUShader::BindTextures() {
    // A texture parameter that holds no value of pointer size is passed over, so its slot keeps
    // what is bound there.
    for (auto& p : Params)
        if (p.type == ShaderParameterType::Texture && p.curValue.size() == sizeof(Texture*)) {
            Texture* texture = nullptr;
            std::memcpy(&texture, p.curValue.data(), sizeof texture);
            system.LoadTexture(texture, p.textureID);
        }
}
