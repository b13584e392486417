// GraphicsSystem on the CPU, for machines whose only GL is a software rasteriser or that
// have no usable GL at all (see cpu.h for how it is created).
//
// Same states as the GL renderer: blending on or off, a remembered blend pair and factor,
// viewport, scissor, the matrix stack. Sprites are drawn by pixman (affine transforms,
// nearest or bilinear sampling, the Porter-Duff operators); the program's shaders become
// native kernels (cpu_shader.h). The bytes in a target mean what they mean on GL: straight
// colour, alpha as the blend equation writes it (source alpha). Blends are mapped to pixman:
//   One, Zero (or blending off)   SRC of the sampled colour times outputColor
//   SrcAlpha, InvSrcAlpha         OVER of the premultiplied texture, opacity as a mask
//   Factor, InvFactor             dst x (1 - f), then ADD of the texture x f (cross-fade)
// and any other pair through a plain per-pixel blend. The alpha these leave behind can
// differ from GL's (pixman accumulates it, GL keeps the source's); nothing reads the alpha
// of a composed frame.
//
// The preview window gets the back buffer through MIT-SHM (cpu_preview.h): the frame is
// scaled into the shared image by the preview draw itself, so that is its only copy.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/list.h"
#include "graphics/cpu/cpu_camera.h"
#include "graphics/cpu/cpu_kernels.h"
#include "graphics/cpu/cpu_sampled_cache.h"
#include "graphics/cpu/cpu_shader.h"
#include "graphics/cpu/cpu_texture.h"
#include "graphics/graphics_system.h"

class CPUPreview;

class CPUSamplerState : public SamplerState {
public:
    explicit CPUSamplerState(const SamplerInfo& samplerInfo) { info = samplerInfo; }
};

class CPUVertexBuffer : public VertexBuffer {
public:
    CPUVertexBuffer(CPUSystem& system, std::unique_ptr<VBData> data, bool bDynamic)
        : system(system), data(std::move(data)), bDynamic(bDynamic) {}
    ~CPUVertexBuffer() override;
    void FlushBuffers() override;
    VBData* GetData() override;
    const VBData& Data() const { return *data; }

private:
    CPUSystem& system;
    std::unique_ptr<VBData> data;
    bool bDynamic;
};

class CPUSystem : public GraphicsSystem {
public:
    explicit CPUSystem(const GraphicsWindowInfo& info);
    ~CPUSystem() override;

    void ResizeView() override;
    void UnloadAllData() override;
    void* GetDevice() override { return this; }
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
    bool MakeCurrent() override { return true; }
    void ReleaseCurrent() override {}
    bool ConvertTo420(Texture* frame, Texture* fadeFrom, float fadeLevel, Shader* conversionShader,
                      uint32_t width, uint32_t height, uint8_t* const planes[3],
                      const int strides[3]) override;
    bool CanConvertTo420() const override { return true; }

    // For the resource classes.
    void ForgetTexture(CPUTexture* texture);
    void ForgetShader(CPUShader* shader);
    void ForgetVertexBuffer(CPUVertexBuffer* vb);
    void WarnUnknownShader(const char* fileName);

    // The conversion kernels' path (the best the processor runs; tests force the others).
    KernelPath kernelPath = BestKernelPath();

private:
    struct Quad {
        float x0, y0, x1, y1; // target pixels of the corners (x0, y0) and (x1, y1)
        float u0, v0, u1, v1; // texture coordinates there
    };
    struct PixelRect {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        int Width() const { return x1 - x0; }
        int Height() const { return y1 - y0; }
        bool Empty() const { return x1 <= x0 || y1 <= y0; }
    };

    CPUTexture* Target() const;
    bool ToPixels(const Vect& position, float& px, float& py) const;
    PixelRect Covered(float x0, float y0, float x1, float y1) const;
    void DrawQuad(CPUTexture* texture, const Quad& quad);
    void DrawTextured(CPUTexture* texture, const Quad& quad, const PixelRect& rect,
                      PixelKernel kernel);
    // A camera picture through the current camera shader: only the pixels covered are
    // sampled and converted (cpu_camera.h).
    void DrawCamera(CPUTexture* texture, const Quad& quad, const PixelRect& rect);
    bool PointSampling() const;
    void DrawConversion(CPUTexture* texture, const Quad& quad, const PixelRect& rect);
    void FillSolid(const PixelRect& rect);
    void DrawLine(float ax, float ay, float bx, float by);
    // Blends rect-sized straight-colour pixels (`pitch` bytes a row) with the current state.
    void BlendScratch(const uint8_t* pixels, uint32_t pitch, const PixelRect& rect,
                      bool bPremultiplied);
    uint8_t* Scratch(const PixelRect& rect, uint32_t& pitch, pixman_image_t** image);
    struct Sampling {
        pixman_transform_t transform;
        pixman_filter_t filter;
        pixman_repeat_t repeat;
    };
    Sampling SetSampling(pixman_image_t* image, const Quad& quad, uint32_t texWidth,
                         uint32_t texHeight);
    // The kept sampled pixels of this draw of `texture` through `source` (sampled as set),
    // times the tint's `alpha` (`mask`, null for 255), or null where the draw is to sample
    // as usual.
    pixman_image_t* Sampled(CPUTexture* texture, pixman_image_t* source, int view,
                            const Sampling& sampling, uint32_t alpha, pixman_image_t* mask,
                            const PixelRect& rect);
    void Tint(float out[4]) const;

    std::unique_ptr<CPUPreview> preview;
    std::unique_ptr<CPUTexture> backBuffer;
    uint32_t viewWidth = 0, viewHeight = 0;

    CPUTexture* curRenderTarget = nullptr;
    Texture* curTextures[8] = {};
    SamplerState* curSamplers[8] = {};
    CPUVertexBuffer* curVertexBuffer = nullptr;
    CPUShader* curVertexShader = nullptr;
    CPUShader* curPixelShader = nullptr;
    BlendType blendSrc = BlendType::SrcAlpha, blendDest = BlendType::InvSrcAlpha;
    bool bBlendingEnabled = true;
    float blendFactor = 1.0f;
    std::unique_ptr<VertexBuffer> spriteVertexBuffer, boxVertexBuffer;
    float curProjMatrix[16];
    float curViewMatrix[16];
    float curViewProjMatrix[16]; // row-vector form: clip = position x matrix
    float viewport[4] = {0, 0, 0, 0};
    bool bScissor = false;
    GSRect scissor;

    // Reused between draws (grown, never shrunk), so a steady frame allocates nothing.
    std::vector<uint32_t> scratchPixels;
    pixman_image_t* scratchImage = nullptr;
    int scratchWidth = 0, scratchHeight = 0;
    ConvertScratch convertScratch;
    std::unique_ptr<CPUTexture> fadeFrame; // the cross-faded frame of ConvertTo420
    CameraScratch cameraScratch;
    SampledCache sampledCache;

    std::set<std::string> warned;
};
