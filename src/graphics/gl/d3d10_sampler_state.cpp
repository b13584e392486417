/*
 * Turns a SamplerInfo into a GL sampler object. CreateSamplerState makes the object, translates
 * the filter and the three address modes through the two free functions, and hands back either a
 * complete sampler or null. The destructor takes the sampler out of the active system before it
 * deletes the GL name. Creation and deletion both make GL calls, so a context has to be current.
 */
#include "graphics/gl/d3d10_sampler_state.h"

#include <cfloat>

#include "base/log.h"
#include "graphics/gl/d3d10_system.h"

// GL folds the mip rule into the min filter: MinPointMagLinearMipPoint becomes
// GL_NEAREST_MIPMAP_NEAREST for min and plain GL_LINEAR for mag. Every min value here is a
// mipmapping one, so a texture sampled with it must be mipmap complete over its level range.
void GetGLFilter(FilterType filter, GLenum& minFilter, GLenum& magFilter) {
    switch (filter) {
    case FilterType::Point:
        minFilter = GL_NEAREST_MIPMAP_NEAREST;
        magFilter = GL_NEAREST;
        break;
    case FilterType::MinMagPointMipLinear:
        minFilter = GL_NEAREST_MIPMAP_LINEAR;
        magFilter = GL_NEAREST;
        break;
    case FilterType::MinPointMagLinearMipPoint:
        minFilter = GL_NEAREST_MIPMAP_NEAREST;
        magFilter = GL_LINEAR;
        break;
    case FilterType::MinPointMagMipLinear:
        minFilter = GL_NEAREST_MIPMAP_LINEAR;
        magFilter = GL_LINEAR;
        break;
    case FilterType::MinLinearMagMipPoint:
        minFilter = GL_LINEAR_MIPMAP_NEAREST;
        magFilter = GL_NEAREST;
        break;
    case FilterType::MinLinearMagPointMipLinear:
        minFilter = GL_LINEAR_MIPMAP_LINEAR;
        magFilter = GL_NEAREST;
        break;
    case FilterType::MinMagLinearMipPoint:
        minFilter = GL_LINEAR_MIPMAP_NEAREST;
        magFilter = GL_LINEAR;
        break;
    case FilterType::Anisotropic: // the anisotropy itself is not passed on (always 1)
    case FilterType::Linear:
    default:
        minFilter = GL_LINEAR_MIPMAP_LINEAR;
        magFilter = GL_LINEAR;
        break;
    }
}

// MirrorOnce asks the current context what it supports, so its result can differ between drivers.
// A value not listed clamps.
GLenum GetGLAddressMode(AddressMode mode) {
    switch (mode) {
    case AddressMode::Wrap:
        return GL_REPEAT;
    case AddressMode::Mirror:
        return GL_MIRRORED_REPEAT;
    case AddressMode::Border:
        return GL_CLAMP_TO_BORDER;
    case AddressMode::MirrorOnce:
        // Core in GL 4.4; otherwise the closest GL 3.3 mode.
        return epoxy_gl_version() >= 44 ||
                       epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge")
                   ? GL_MIRROR_CLAMP_TO_EDGE
                   : GL_MIRRORED_REPEAT;
    case AddressMode::Clamp:
    default:
        return GL_CLAMP_TO_EDGE;
    }
}

D3D10SamplerState::~D3D10SamplerState() {
    // There may be no active system any more, and then only the GL object is left to delete.
    if (D3D10System* system = D3D10System::Active())
        system->ForgetSampler(this);
    if (sampler)
        glDeleteSamplers(1, &sampler);
}

std::unique_ptr<SamplerState> D3D10SamplerState::CreateSamplerState(const SamplerInfo& info) {
    std::unique_ptr<D3D10SamplerState> state(new D3D10SamplerState);
    // GL keeps errors until they are read, and may hold several. Old ones are drained so that the
    // check at the end sees only what this creation raised.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenSamplers(1, &state->sampler);
    GLenum minFilter, magFilter;
    GetGLFilter(info.filter, minFilter, magFilter);
    const GLuint s = state->sampler;
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GLint(magFilter));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GLint(GetGLAddressMode(info.addressU)));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GLint(GetGLAddressMode(info.addressV)));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GLint(GetGLAddressMode(info.addressW)));
    glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, 0.0f);
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, 0.0f);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, FLT_MAX);
    const float border[4] = {info.borderColor.x, info.borderColor.y, info.borderColor.z,
                             info.borderColor.w};
    glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, border);
    // Returning null destroys the half-made state, and its destructor deletes the sampler if GL
    // had given one.
    if (GLenum err = glGetError(); err != GL_NO_ERROR || !s) {
        AppWarning("D3D10SamplerState::CreateSamplerState: unable to create sampler state, result "
                   "= %08lX",
                   (unsigned long)err);
        return nullptr;
    }
    state->info = info;
    return state;
}
