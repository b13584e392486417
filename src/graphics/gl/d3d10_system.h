// GraphicsSystem on OpenGL 3.3 core through EGL (see gl.h for how it is created).
//
// States kept: no depth test, no culling, scissor on or off, blending always on with the
// "disabled" state being One/Zero. Every binding compares with the remembered one first.
// Render targets hold their rows top row first (GL row 0 is the picture's top), so they
// read back and sample the same way as uploaded textures; only the window's back buffer,
// whose row 0 is the bottom, gets its clip space and rectangles flipped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/list.h"
#include "graphics/gl/d3d10_shader.h"
#include "graphics/gl/d3d10_texture.h"
#include "graphics/gl/d3d10_vertex_buffer.h"
#include "graphics/gl/egl_device.h"
#include "graphics/gl/hlsl_compiler.h"
#include "graphics/graphics_system.h"

class D3D10SamplerState;

// One/Zero means the result is source * 1 + destination * 0, so a default-built state makes drawn
// pixels replace what was there. The requested factors are kept beside the GL pair so that a
// request can be compared without translating it first.
struct SavedBlendState {
    BlendType srcFactor = BlendType::One;
    BlendType destFactor = BlendType::Zero;
    GLenum glSrc = GL_ONE, glDest = GL_ZERO; // the device state
};

// What is bound is remembered through raw pointers that own nothing. A resource therefore has to
// be forgotten here before it dies; the texture destructor, for one, calls ForgetTexture before it
// deletes its GL objects.
class D3D10System : public GraphicsSystem {
public:
    explicit D3D10System(const GraphicsWindowInfo& info, bool bDebug);
    ~D3D10System() override;

    void ResizeView() override;
    void UnloadAllData() override;
    void* GetDevice() override { return device->Context(); }
    void Init() override;

    std::unique_ptr<Texture> CreateTextureFromSharedHandle(uint32_t width, uint32_t height,
                                                           ColorFormat colorFormat,
                                                           intptr_t handle) override;
    std::unique_ptr<Texture> CreateTexture(uint32_t width, uint32_t height, ColorFormat colorFormat,
                                           const void* data, bool bGenMipMaps,
                                           bool bStatic) override;
    std::unique_ptr<Texture> CreateTextureFromFile(const char* file, bool bBuildMipMaps) override;
    std::unique_ptr<Texture> CreateRenderTarget(uint32_t width, uint32_t height,
                                                ColorFormat colorFormat, bool bGenMipMaps) override;
    std::unique_ptr<Texture> CreateGDITexture(uint32_t width, uint32_t height) override;
    bool GetTextureFileInfo(const char* file, TextureInfo& info) override;
    std::unique_ptr<SamplerState> CreateSamplerState(const SamplerInfo& info) override;
    std::unique_ptr<Shader> CreateVertexShader(const char* lpShader,
                                               const char* lpFileName) override;
    std::unique_ptr<Shader> CreatePixelShader(const char* lpShader,
                                              const char* lpFileName) override;
    std::unique_ptr<VertexBuffer> CreateVertexBuffer(std::unique_ptr<VBData> vbData,
                                                     bool bStatic) override;

    void LoadVertexBuffer(VertexBuffer* vb) override;
    void LoadTexture(Texture* texture, uint32_t idTexture) override;
    void LoadSamplerState(SamplerState* sampler, uint32_t idSampler) override;
    void LoadVertexShader(Shader* vShader) override;
    void LoadPixelShader(Shader* pShader) override;
    Shader* GetCurrentPixelShader() override { return curPixelShader; }
    Shader* GetCurrentVertexShader() override { return curVertexShader; }
    void SetRenderTarget(Texture* texture) override;
    void Draw(DrawMode drawMode, uint32_t startVert, uint32_t nVerts) override;

    void EnableBlending(bool bEnable) override;
    void BlendFunction(BlendType srcFactor, BlendType destFactor, float fFactor) override;
    void ClearColorBuffer(uint32_t color) override;

    void DrawSpriteEx(Texture* texture, uint32_t color, float x, float y, float x2, float y2,
                      float u, float v, float u2, float v2) override;
    void DrawBox(const Vect2& upperLeft, const Vect2& size) override;

    void Ortho(float left, float right, float top, float bottom, float znear, float zfar) override;
    void Frustum(float left, float right, float top, float bottom, float znear,
                 float zfar) override;
    void SetViewport(float x, float y, float width, float height) override;
    void SetScissorRect(const GSRect* pRect) override;
    void ResetViewMatrix() override;

    void Present() override;
    bool CopyTexture(Texture* dest, Texture* src) override;
    std::unique_ptr<ReadbackBuffer> CreateReadbackBuffer(uint32_t width, uint32_t height) override;
    void GetViewSize(uint32_t& width, uint32_t& height) override;
    bool MakeCurrent() override;
    void ReleaseCurrent() override;

    // For the resource classes.
    EGLDevice& Device() { return *device; }
    // The count is raised before it is returned, so the first serial is 1 and 0 can stand for no
    // shader. Unlike an address, a serial is not given out again after its shader is destroyed.
    uint64_t NextShaderSerial() { return ++shaderSerial; }
    void ForgetShader(D3D10Shader* shader);
    // Without this call a remembered pointer would dangle. A new texture allocated at the same
    // address would also compare equal to the remembered one, and its binding would be skipped.
    void ForgetTexture(D3D10Texture* texture);
    void ForgetSampler(SamplerState* sampler);
    void ForgetVertexBuffer(VertexBuffer* vb);
    // The stage goes with the text because the same source compiled as a vertex shader and as a
    // pixel shader gives different results.
    bool FindCompiled(bool bPixel, const std::string& text, CompiledShader& out) const;
    void StoreCompiled(bool bPixel, const std::string& text, const CompiledShader& compiled);
    // The system whose context resources belong to (the one most recently created).
    static D3D10System* Active() { return active; }

    // Inspection, for tests and diagnostics.
    size_t NumCachedBlendStates() const { return blends.size(); }
    // Points at the 16 floats inside this object, not at a copy, so the values seen through it
    // change with later matrix updates and the pointer ends with the system.
    const float* ViewProjMatrix() const { return curViewProjMatrix; }
    const float* BlendFactor() const { return curBlendFactor; }
    bool BlendingEnabled() const { return bBlendingEnabled; }
    // Blend state calls that reached the device since creation.
    uint64_t DeviceBlendStateSets() const { return deviceBlendSets; }
    uint64_t ConstantUploads() const { return constantUploads; }

    bool bFeatureLevel101 = true; // GL 3.3 core is the only level asked for

private:
    // GL assigns uniform locations when a program is linked, so the lists belong to the vertex and
    // pixel shader pair; the same shader can have other locations in another program.
    struct Program {
        GLuint program = 0;
        List<GLint> vsLocations, psLocations;
        uint64_t vsGeneration = 0, psGeneration = 0;
    };

    Program* GetProgram(D3D10VertexShader* vs, D3D10PixelShader* ps);
    void ApplyBlendState(GLenum src, GLenum dest);
    void ApplyViewport();
    // The flip depends on the target. With a target 600 rows high, a rectangle from y = 10 down to
    // y = 110 starts at GL row 600 - 110 = 490 in the window's back buffer, but at row 10 in a
    // render target.
    void ApplyScissor();
    void ApplySamplers();
    void ApplyVertexStreams();
    uint32_t TargetHeight() const;
    GLuint TargetFramebuffer() const;

    // Declared before the members that own GL objects. Members are destroyed in reverse order, so
    // the device goes after them, and destructors that still make GL calls, such as the texture's,
    // have a context to run in.
    std::unique_ptr<EGLDevice> device;
    // A core profile context has no default vertex array object, so one must be bound before
    // vertex attributes can be set up or anything drawn.
    GLuint vertexArray = 0;
    // Headless stand-in for the window's back buffer.
    std::unique_ptr<Texture> offscreenBackBuffer;
    uint32_t viewWidth = 0, viewHeight = 0;

    D3D10Texture* curRenderTarget = nullptr;
    // Eight slots, so a valid index runs from 0 to 7. The pointers do not keep the textures alive.
    Texture* curTextures[8] = {};
    SamplerState* curSamplers[8] = {};
    D3D10VertexBuffer* curVertexBuffer = nullptr;
    D3D10VertexShader* curVertexShader = nullptr;
    D3D10PixelShader* curPixelShader = nullptr;
    // Starts as 4294967295, which is no real topology, so the first comparison differs and the
    // value is set.
    uint32_t curTopology = ~0u;
    // Each state has its own allocation, so a raw pointer such as curBlendState stays valid when
    // the list grows and moves its elements.
    List<std::unique_ptr<SavedBlendState>> blends;
    SavedBlendState* curBlendState = nullptr;
    // Relies on the One/Zero defaults of SavedBlendState. It lives outside blends, so
    // NumCachedBlendStates does not count it.
    SavedBlendState disabledBlendState;
    bool bBlendingEnabled = false;
    std::unique_ptr<VertexBuffer> spriteVertexBuffer, boxVertexBuffer;
    float curProjMatrix[16];
    float curViewMatrix[16];
    float curViewProjMatrix[16];
    // GL starts with a blend colour of 0, 0, 0, 0, so this initial value matches the device only
    // after it has been sent there.
    float curBlendFactor[4] = {1, 1, 1, 1};

    float viewport[4] = {0, 0, 0, 0};
    bool bViewportSet = false;
    bool bScissor = false;
    GSRect scissor;
    GLuint curProgram = 0;
    // A std::map leaves its elements in place when others are inserted, so the pointer from
    // GetProgram stays good until that entry itself is erased.
    std::map<std::pair<uint64_t, uint64_t>, Program> programs;
    std::map<std::string, CompiledShader> compiledCache;
    uint64_t shaderSerial = 0;
    uint64_t deviceBlendSets = 0;
    uint64_t constantUploads = 0;

    // Does not own the system. The texture destructor tests it for null, so it has to be null, not
    // stale, once no system is left.
    static D3D10System* active;
};
