// A GL sampler object made from a SamplerInfo.
#pragma once

#include <memory>

#include "graphics/gl/gl_headers.h"
#include "graphics/graphics_system.h"

class D3D10SamplerState : public SamplerState {
public:
    ~D3D10SamplerState() override;
    static std::unique_ptr<SamplerState> CreateSamplerState(const SamplerInfo& info);
    GLuint GLSampler() const { return sampler; }

private:
    D3D10SamplerState() = default;
    GLuint sampler = 0;
};

// The GL filters for a FilterType: min (with its mip rule) and mag.
void GetGLFilter(FilterType filter, GLenum& minFilter, GLenum& magFilter);
GLenum GetGLAddressMode(AddressMode mode);
