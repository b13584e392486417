// Vertex and pixel shaders: HLSL files scanned by the shader processor, compiled to GLSL
// and then to GL shader objects. The graphics system links a vertex and a pixel shader
// into a program the first time they are drawn together.
//
// Parameter values are packed back to back in declaration order; UpdateParams (run on
// every draw) collects them, and the program receives them as uniforms only when a value
// changed since that program last received them.
#pragma once

#include <cstdint>
#include <memory>

#include "base/list.h"
#include "graphics/gl/gl_headers.h"
#include "graphics/gl/hlsl_compiler.h"
#include "graphics/graphics_system.h"
#include "graphics/shader_processor.h"

class D3D10System;

class D3D10Shader : public Shader {
public:
    ~D3D10Shader() override;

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

    // Binds the texture parameters and packs the others; see the top of this file.
    void UpdateParams();

    // Sends the packed values to `program` (bound) at the given uniform locations.
    void UploadTo(const List<GLint>& locations) const;

    List<ShaderParam> Params;
    List<ShaderSampler> Samplers;
    uint32_t constantSize = 0;
    GLuint glShader = 0;
    uint64_t serial = 0;     // identifies the shader in the program cache
    uint64_t generation = 0; // counts the packed value sets handed out
    List<uint8_t> constants; // the last packed values
    CompiledShader compiled;
    String fileName;

protected:
    explicit D3D10Shader(D3D10System& system) : system(system) {}
    // Processor results, GLSL compilation and the GL shader object; fatal on failure.
    void Build(ShaderProcessor& processor, const std::string& glsl, GLenum stage, const char* kind);

    D3D10System& system;
};

class D3D10VertexShader : public D3D10Shader {
public:
    int GetShaderType() const override { return 0; }
    static std::unique_ptr<Shader> CreateVertexShader(D3D10System& system, const char* lpShader,
                                                      const char* lpFileName);

    bool bHasNormals = false, bHasColors = false, bHasTangents = false;
    uint32_t numTextureCoords = 0;

private:
    using D3D10Shader::D3D10Shader;
};

class D3D10PixelShader : public D3D10Shader {
public:
    int GetShaderType() const override { return 1; }
    static std::unique_ptr<Shader> CreatePixelShader(D3D10System& system, const char* lpShader,
                                                     const char* lpFileName);

    // Which sampler slot each texture unit samples with (-1: none declared).
    struct SamplerUse {
        uint32_t textureUnit = 0;
        int samplerSlot = -1;
        String uniformName;
    };
    List<SamplerUse> samplerUses;

private:
    using D3D10Shader::D3D10Shader;
};
