// Textures on GL: ordinary (static or dynamic), file-loaded, render targets (with a
// framebuffer), "GDI" textures (a CPU pixel surface uploaded at ReleaseDC) and textures
// imported from a dma-buf.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/gl/gl_headers.h"
#include "graphics/graphics_system.h"

class D3D10System;

// How a ColorFormat is held in GL.
struct GLFormatInfo {
    GLenum internalFormat = 0;
    GLenum format = 0; // client layout of uploads
    GLenum type = 0;
    uint32_t bytes = 0; // per pixel of initial data and of mapped rows
    bool alphaOnly = false;
    bool ignoreAlpha = false;
};
bool GetGLFormat(ColorFormat format, GLFormatInfo& info);

class D3D10Texture : public Texture {
public:
    ~D3D10Texture() override;

    uint32_t Width() const override { return width; }
    uint32_t Height() const override { return height; }
    bool HasAlpha() const override;
    void SetImage(const void* data, GSImageFormat imageFormat, uint32_t pitch) override;
    bool Map(uint8_t*& data, uint32_t& pitch) override;
    void Unmap() override;
    ColorFormat GetFormat() const override { return format; }
    bool GetDC(GDISurface& surface) override;
    void ReleaseDC() override;
    bool UploadGDIImage(const uint8_t* bgra, uint32_t pitch) override;
    int AcquireSync(uint32_t key, uint32_t timeoutMs) override;
    void ReleaseSync(uint32_t key) override;

    static std::unique_ptr<Texture> CreateTexture(uint32_t width, uint32_t height,
                                                  ColorFormat colorFormat, const void* data,
                                                  bool bGenMipMaps, bool bStatic);
    static std::unique_ptr<Texture> CreateFromFile(const char* file, bool bBuildMipMaps);
    static bool GetFileInfo(const char* file, TextureInfo& info);
    static std::unique_ptr<Texture> CreateRenderTarget(uint32_t width, uint32_t height,
                                                       ColorFormat colorFormat, bool bGenMipMaps);
    static std::unique_ptr<Texture> CreateGDITexture(uint32_t width, uint32_t height);
    static std::unique_ptr<Texture> CreateFromSharedHandle(D3D10System& system, uint32_t width,
                                                           uint32_t height, ColorFormat colorFormat,
                                                           intptr_t handle);

    GLuint GLTexture() const { return texture; }
    GLuint Framebuffer() const { return framebuffer; } // 0 unless a render target
    bool IsRenderTarget() const { return framebuffer != 0; }
    bool HasMipMaps() const { return bMipMaps; }
    // Levels the texture holds (1 without mipmaps).
    uint32_t MipLevels() const;
    // Rebuilds the mip chain of a mipmapped render target after drawing into it.
    void UpdateMipMaps();

private:
    D3D10Texture() = default;

    GLuint texture = 0;
    GLuint framebuffer = 0;
    GLuint uploadBuffer = 0; // pixel buffer that Map hands out (dynamic textures)
    uint32_t width = 0, height = 0;
    ColorFormat format = ColorFormat::Unknown;
    std::vector<uint8_t> gdiPixels; // the CPU surface of a GDI texture
    bool bDCOpen = false;
    bool bMapped = false;
    bool bGDICompatible = false;
    bool bDynamic = false;
    bool bMipMaps = false;
    bool bShared = false;
    EGLDisplay imageDisplay = EGL_NO_DISPLAY;
    EGLImageKHR image = EGL_NO_IMAGE_KHR;
};
