// Shaders of the CPU renderer. A shader file is still read by the shader processor (its
// parameters, defaults and sampler blocks, set by name as on any renderer); what runs for
// it is a native kernel picked by the file's name. A pixel shader file the renderer does
// not know (a plug-in's own) is drawn as DrawTexture, with one warning naming the file.
#pragma once

#include <cstdint>
#include <memory>

#include "base/list.h"
#include "graphics/cpu/cpu_kernels.h"
#include "graphics/graphics_system.h"
#include "graphics/shader_processor.h"

class CPUSystem;

enum class PixelKernel {
    DrawTexture,  // texture x outputColor
    AlphaIgnore,  // texture colour with alpha 1, x outputColor
    ColorKey,     // ColorKey_RGB
    Solid,        // DrawSolid: the "color" parameter
    ConvertYCbCr, // DrawYUVTexture and DownscaleYUV*
    CameraPacked, // CameraYUYV: packed 4:2:2 camera pictures
    CameraPlanar, // CameraYUVPlanar: three planes (a decoded JPEG)
};

class CPUShader : public Shader {
public:
    static std::unique_ptr<Shader> Create(CPUSystem& system, bool bPixel, const char* lpShader,
                                          const char* lpFileName);
    ~CPUShader() override;

    int GetShaderType() const override { return bPixel ? 1 : 0; }
    int NumParams() const override { return int(Params.size()); }
    ShaderParamHandle GetParameter(uint32_t index) const override;
    ShaderParamHandle GetParameterByName(const char* name) const override;
    void GetParameterInfo(ShaderParamHandle param, ShaderParameterInfo& info) const override;
    void SetBool(ShaderParamHandle param, bool value) override;
    void SetFloat(ShaderParamHandle param, float value) override;
    void SetInt(ShaderParamHandle param, int value) override;
    void SetMatrix(ShaderParamHandle param, const float* matrix) override;
    void SetVector(ShaderParamHandle param, const Vect& value) override;
    void SetVector2(ShaderParamHandle param, const Vect2& value) override;
    void SetVector4(ShaderParamHandle param, const Vect4& value) override;
    void SetTexture(ShaderParamHandle param, Texture* texture) override;
    void SetValue(ShaderParamHandle param, const void* data, size_t size) override;
    void InitializeDefaults() override;

    // The current value of a float or vector parameter (`count` floats), or the fallback.
    void ReadFloats(ShaderParamHandle param, float* out, int count) const;
    // Texture parameters are bound to their slots before a draw.
    void BindTextures();

    PixelKernel kernel = PixelKernel::DrawTexture;
    Downscale downscale;
    List<ShaderParam> Params;
    List<ShaderSampler> Samplers;
    // Parameters the kernels read, found by name (null when the file lacks one).
    ShaderParamHandle hOutputColor = nullptr, hColor = nullptr, hKeyColor = nullptr,
                      hSimilarity = nullptr, hBlend = nullptr, hSpill = nullptr,
                      hFullRange = nullptr, hUseColorKey = nullptr, hPictureSize = nullptr;
    String fileName;

private:
    explicit CPUShader(CPUSystem& system) : system(system) {}
    CPUSystem& system;
    bool bPixel = false;
};
