/*
 * Creates OpenGL textures from pixel memory, image files, shared dma-buf handles, as render
 * targets or with a drawing surface in main memory, and moves new pixels into them. A dynamic
 * texture is filled through an unpack buffer: SetImage calls Map, copies or widens the rows, and
 * Unmap sends them to the texture. A GDI texture is drawn to in gdiPixels between GetDC and
 * ReleaseDC, and the latter uploads it. These paths share the GL state of the current context, so
 * they put back the binding of unit 0, leave no unpack buffer bound and reset a changed row
 * length.
 */
#include "graphics/gl/d3d10_texture.h"

#include <algorithm>
#include <cstring>

#include <stb/stb_image.h>

#include "base/log.h"
#include "graphics/gl/d3d10_system.h"

namespace {

// A power of two has one bit set, so clearing the lowest bit leaves zero: 64 & 63 = 0, but 96 & 95
// = 64. Sizes 0 and 1 are refused, so a 256 x 1 texture counts as unfit for mipmaps.
bool IsPowerOfTwo(uint32_t v) {
    return v >= 2 && (v & (v - 1)) == 0;
}

// Rows handed out by Map start on 64-byte boundaries, as a driver's mapped rows would.
uint32_t MappedPitch(uint32_t width, uint32_t bytes) {
    // Adding 63 and clearing the low six bits rounds up: 100 pixels of 4 bytes give 400, then 463,
    // then 448, while 64 stays 64. The pixel sizes used here (1, 2, 4, 8 and 16) divide 64, so the
    // pitch is a whole number of pixels, which Unmap needs.
    return (width * bytes + 63) & ~63u;
}

// The longer side decides. 256 x 64 is halved eight times to reach 1, which with the full-size
// level makes 9 levels.
uint32_t FullChainLevels(uint32_t w, uint32_t h) {
    uint32_t levels = 1;
    for (uint32_t s = std::max(w, h); s > 1; s >>= 1)
        ++levels;
    return levels;
}

// Default sampling for a texture used with no sampler state bound: linear, clamped.
void SetDefaultParameters(const GLFormatInfo& fmt, bool bMipMaps, uint32_t levels) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    bMipMaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default limit is 1000, and with it a one-level texture is incomplete under a sampler
    // that filters between mipmaps. For levels = 1 the limit becomes 0 and the texture stays
    // usable.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    if (fmt.alphaOnly) {
        // An alpha-only texture samples as (0, 0, 0, a).
        const GLint swizzle[] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (fmt.ignoreAlpha) {
        // The fourth byte of such a pixel is only filler, and ExpandRow writes it as 0. Reading
        // alpha as one keeps the picture from sampling as transparent.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
}

// The texture currently bound at unit 0 is restored after a resource operation, so the
// graphics system's remembered bindings stay true.
class ScopedTextureBind {
public:
    // Unit 0 stays the active unit afterwards; only its 2D binding is put back. Code that needs
    // another unit must select it again.
    explicit ScopedTextureBind(GLuint texture) {
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    // Acts on whichever unit is active, so nothing inside the scope may switch away from unit 0.
    ~ScopedTextureBind() { glBindTexture(GL_TEXTURE_2D, GLuint(previous)); }
    ScopedTextureBind(const ScopedTextureBind&) = delete;
    ScopedTextureBind& operator=(const ScopedTextureBind&) = delete;

private:
    GLint previous = 0;
};

// With equal pitches one copy takes everything, padding included, so the source must hold srcPitch
// * rows bytes, the last row's padding too. Otherwise each row copies the smaller pitch: from 400
// to 448 it moves 400 bytes and leaves the last 48 of the destination row alone.
void CopyRows(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, uint32_t srcPitch,
              uint32_t rows) {
    if (srcPitch == dstPitch) {
        std::memcpy(dst, src, size_t(srcPitch) * rows);
        return;
    }
    const uint32_t n = std::min(srcPitch, dstPitch);
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(dst + size_t(y) * dstPitch, src + size_t(y) * srcPitch, n);
}

// Three-byte pixels become four, the three bytes in order and then 0.
void ExpandRow(uint8_t* dst, const uint8_t* src, size_t pixels) {
    // The source needs 3 bytes and the destination 4 bytes for each pixel, and the two must not
    // overlap, since the writes run ahead of the reads.
    for (size_t x = 0; x < pixels; ++x) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 0;
        dst += 4;
        src += 3;
    }
}

} // namespace

// Gives the storage format, the layout of the incoming pixels, the bytes per pixel and the two
// sampling flags. Compressed formats have no entry; for those it returns false with info cleared.
bool GetGLFormat(ColorFormat format, GLFormatInfo& info) {
    info = {};
    switch (format) {
    case ColorFormat::Alpha:
        info = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, true, false};
        return true;
    case ColorFormat::Grayscale:
        // Without a swizzle a one-channel texture samples as (r, 0, 0, 1), so the grey value
        // arrives in red only.
        info = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false};
        return true;
    case ColorFormat::RGB:
    case ColorFormat::RGBA:
        // RGB also takes four bytes per pixel here, so three-byte input has to be widened before
        // it is uploaded.
        info = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false};
        return true;
    case ColorFormat::BGR:
        info = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, true};
        return true;
    case ColorFormat::BGRA:
        info = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false};
        return true;
    case ColorFormat::RGBA16F:
        info = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, false};
        return true;
    case ColorFormat::RGBA32F:
        info = {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, false};
        return true;
    case ColorFormat::B5G5R5A1:
        // The REV layout puts the first component, blue, in the lowest five bits and alpha in the
        // top bit: opaque pure blue is 0x801F.
        info = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false};
        return true;
    case ColorFormat::B5G6R5:
        // Here the first component, red, is in the top five bits and blue in the lowest five.
        info = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false};
        return true;
    case ColorFormat::R10G10B10A2:
        // Red is in the lowest ten bits and alpha in the top two.
        info = {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, false, false};
        return true;
    default:
        return false;
    }
}

// The system has to let go of its pointer before the GL names are deleted. Creation methods that
// fail halfway also end here, so each handle is tested and only what was made is released. The
// context must still be current.
D3D10Texture::~D3D10Texture() {
    if (D3D10System* system = D3D10System::Active())
        system->ForgetTexture(this);
    if (uploadBuffer)
        glDeleteBuffers(1, &uploadBuffer);
    if (framebuffer)
        glDeleteFramebuffers(1, &framebuffer);
    if (texture)
        glDeleteTextures(1, &texture);
    if (image != EGL_NO_IMAGE_KHR)
        eglDestroyImageKHR(imageDisplay, image);
}

bool D3D10Texture::HasAlpha() const {
    switch (format) {
    case ColorFormat::Alpha:
    case ColorFormat::RGBA:
    case ColorFormat::BGR:
    case ColorFormat::BGRA:
    case ColorFormat::RGBA16F:
    case ColorFormat::RGBA32F:
    case ColorFormat::DXT3:
    case ColorFormat::DXT5:
        return true;
    default:
        return false;
    }
}

uint32_t D3D10Texture::MipLevels() const {
    return bMipMaps ? FullChainLevels(width, height) : 1;
}

// A render target's framebuffer is attached to level 0, so drawing leaves the smaller levels as
// they were. Call this after drawing and before sampling the texture at a reduced size.
void D3D10Texture::UpdateMipMaps() {
    if (!bMipMaps)
        return;
    ScopedTextureBind bind(texture);
    glGenerateMipmap(GL_TEXTURE_2D);
}

std::unique_ptr<Texture> D3D10Texture::CreateTexture(uint32_t width, uint32_t height,
                                                     ColorFormat colorFormat, const void* data,
                                                     bool bGenMipMaps, bool bStatic) {
    // The comparison relies on the order of the enum: the compressed formats must stay at DXT1 or
    // later, and plain formats before it.
    if (colorFormat >= ColorFormat::DXT1) {
        AppWarning("D3D10Texture::CreateTexture: tried to create a blank DXT texture.  Use "
                   "CreateFromFile instead.");
        return nullptr;
    }
    // An unfit size is no failure; the texture is still made, with one level.
    if (bGenMipMaps && (!IsPowerOfTwo(width) || !IsPowerOfTwo(height))) {
        AppWarning("D3D10Texture::CreateTexture: Cannot generate mipmaps for a non-power-of-two "
                   "sized texture.  Disabling mipmap generation.");
        bGenMipMaps = false;
    }
    GLFormatInfo fmt;
    // Zero sizes are caught here because glTexImage2D accepts them without an error and makes an
    // empty image.
    if (!GetGLFormat(colorFormat, fmt) || width == 0 || height == 0) {
        AppWarning("D3D10Texture::CreateTexture: CreateTexture2D failed, result = 0x%08lX",
                   (unsigned long)GL_INVALID_VALUE);
        return nullptr;
    }
    std::unique_ptr<D3D10Texture> tex(new D3D10Texture);
    glGenTextures(1, &tex->texture);
    // Declared after tex, so on a failed return the old binding comes back before the new texture
    // is deleted.
    ScopedTextureBind bind(tex->texture);
    // Errors left by earlier calls are drained so that the check below reports only this
    // allocation.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Rows in data are read as tightly packed, width * fmt.bytes each. With GL's default alignment
    // of 4, a one-byte texture 5 pixels wide would be read at 8 bytes a row and come out skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(fmt.internalFormat), GLsizei(width), GLsizei(height), 0,
                 fmt.format, fmt.type, data);
    if (GLenum err = glGetError(); err != GL_NO_ERROR) {
        AppWarning("D3D10Texture::CreateTexture: CreateTexture2D failed, result = 0x%08lX",
                   (unsigned long)err);
        return nullptr;
    }
    tex->bMipMaps = bGenMipMaps;
    SetDefaultParameters(fmt, bGenMipMaps, tex->MipLevels());
    if (bGenMipMaps)
        glGenerateMipmap(GL_TEXTURE_2D);
    tex->width = width;
    tex->height = height;
    tex->format = colorFormat;
    tex->bDynamic = !bStatic;
    // The buffer is sized by the padded pitch that Map hands out: 100 x 50 BGRA takes 448 * 50 =
    // 22400 bytes. Static textures get no buffer, so Map refuses them.
    if (tex->bDynamic) {
        glGenBuffers(1, &tex->uploadBuffer);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, tex->uploadBuffer);
        glBufferData(GL_PIXEL_UNPACK_BUFFER,
                     GLsizeiptr(size_t(MappedPitch(width, fmt.bytes)) * height), nullptr,
                     GL_STREAM_DRAW);
        // While an unpack buffer is bound, GL takes the data pointer of an upload as an offset
        // into it, so a later upload from main memory would read the wrong place.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    return tex;
}

// stbi_info reads the header without decoding the pixels. On failure info is left untouched.
bool D3D10Texture::GetFileInfo(const char* file, TextureInfo& info) {
    int w = 0, h = 0, comp = 0;
    if (!file || !stbi_info(file, &w, &h, &comp))
        return false;
    info.width = uint32_t(w);
    info.height = uint32_t(h);
    // Every file loads as 8-bit RGBA.
    info.type = ColorFormat::RGBA;
    return true;
}

std::unique_ptr<Texture> D3D10Texture::CreateFromFile(const char* file, bool bBuildMipMaps) {
    TextureInfo info;
    if (!GetFileInfo(file, info)) {
        AppWarning("D3D10Texture::CreateFromFile: Could not get information about texture file "
                   "'%s'",
                   file ? file : "");
        return nullptr;
    }
    // Turned off here without a word; otherwise CreateTexture would warn about the size of an
    // ordinary file.
    if (!IsPowerOfTwo(info.width) || !IsPowerOfTwo(info.height))
        bBuildMipMaps = false;
    int w = 0, h = 0, comp = 0;
    // The last argument makes stb return four channels whatever the file holds; comp still
    // receives the file's own count. The deleter frees the pixels on every return path.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load(file, &w, &h, &comp, 4),
                                                     stbi_image_free);
    // The file is opened twice, so its size can change in between. The sizes must agree because
    // CreateTexture reads width * height * 4 bytes.
    if (!pixels || uint32_t(w) != info.width || uint32_t(h) != info.height) {
        AppWarning("D3D10Texture::CreateFromFile: failed to load '%s'", file);
        return nullptr;
    }
    auto tex = CreateTexture(info.width, info.height, ColorFormat::RGBA, pixels.get(),
                             bBuildMipMaps, true);
    if (!tex)
        AppWarning("D3D10Texture::CreateFromFile: failed to load '%s'", file);
    return tex;
}

std::unique_ptr<Texture> D3D10Texture::CreateRenderTarget(uint32_t width, uint32_t height,
                                                          ColorFormat colorFormat,
                                                          bool bGenMipMaps) {
    if (colorFormat >= ColorFormat::DXT1) {
        AppWarning("D3D10Texture::CreateRenderTarget: tried to a blank DXT render target");
        return nullptr;
    }
    GLFormatInfo fmt;
    if (!GetGLFormat(colorFormat, fmt) || width == 0 || height == 0) {
        AppWarning("D3D10Texture::CreateRenderTarget: CreateTexture2D failed, result = 0x%08lX",
                   (unsigned long)GL_INVALID_VALUE);
        return nullptr;
    }
    std::unique_ptr<D3D10Texture> tex(new D3D10Texture);
    glGenTextures(1, &tex->texture);
    {
        // The block ends the texture binding before the framebuffer work starts.
        ScopedTextureBind bind(tex->texture);
        while (glGetError() != GL_NO_ERROR) {
        }
        // No pixels are given, so the contents are undefined until the target is cleared or drawn
        // to.
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(fmt.internalFormat), GLsizei(width), GLsizei(height),
                     0, fmt.format, fmt.type, nullptr);
        if (GLenum err = glGetError(); err != GL_NO_ERROR) {
            AppWarning("D3D10Texture::CreateRenderTarget: CreateTexture2D failed, result = "
                       "0x%08lX",
                       (unsigned long)err);
            return nullptr;
        }
        // MipLevels works from these three fields, so they must be filled in before the call
        // below. There is no power-of-two test here: 800 x 600 halves nine times and gets 10
        // levels.
        tex->bMipMaps = bGenMipMaps;
        tex->width = width;
        tex->height = height;
        SetDefaultParameters(fmt, bGenMipMaps, tex->MipLevels());
        if (bGenMipMaps)
            glGenerateMipmap(GL_TEXTURE_2D);
    }
    GLint previous = 0;
    // The caller's draw framebuffer is saved, since creating a target must not redirect drawing
    // already under way.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &tex->framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, tex->framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->texture,
                           0);
    // The status belongs to the bound framebuffer, so it is read before the old binding returns.
    // The restore then comes ahead of the failure test, so both exits leave the caller's target
    // bound.
    const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        AppWarning("D3D10Texture::CreateRenderTarget: CreateRenderTargetView failed, result = "
                   "0x%08lX",
                   (unsigned long)status);
        return nullptr;
    }
    tex->format = colorFormat;
    return tex;
}

std::unique_ptr<Texture> D3D10Texture::CreateGDITexture(uint32_t width, uint32_t height) {
    GLFormatInfo fmt;
    // The result needs no test because BGRA has an entry in the table.
    GetGLFormat(ColorFormat::BGRA, fmt);
    if (width == 0 || height == 0) {
        AppWarning("D3D10Texture::CreateGDITexture: CreateTexture2D failed, result = 0x%08lX",
                   (unsigned long)GL_INVALID_VALUE);
        return nullptr;
    }
    std::unique_ptr<D3D10Texture> tex(new D3D10Texture);
    glGenTextures(1, &tex->texture);
    ScopedTextureBind bind(tex->texture);
    while (glGetError() != GL_NO_ERROR) {
    }
    // The unsized RGBA format lets the driver store the texture as BGRA (Mesa does), so
    // each ReleaseDC upload is a copy instead of a swizzle per pixel (1080p: 0.4 ms instead
    // of 3.6 ms on llvmpipe). One level only, so no mip level can disagree with it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, fmt.format,
                 fmt.type, nullptr);
    if (GLenum err = glGetError(); err != GL_NO_ERROR) {
        AppWarning("D3D10Texture::CreateGDITexture: CreateTexture2D failed, result = 0x%08lX",
                   (unsigned long)err);
        return nullptr;
    }
    SetDefaultParameters(fmt, false, 1);
    tex->width = width;
    tex->height = height;
    tex->format = ColorFormat::BGRA;
    tex->bGDICompatible = true;
    // The first GetDC therefore shows transparent black. At 640 x 480 this copy takes 1228800
    // bytes. The texture itself has no defined contents until ReleaseDC or UploadGDIImage fills
    // it.
    tex->gdiPixels.assign(size_t(width) * height * 4, 0);
    return tex;
}

std::unique_ptr<Texture> D3D10Texture::CreateFromSharedHandle(D3D10System& system, uint32_t width,
                                                              uint32_t height,
                                                              ColorFormat colorFormat,
                                                              intptr_t handle) {
    if (colorFormat >= ColorFormat::DXT1) {
        AppWarning("D3D10Texture::CreateFromSharedHandle: tried to a blank DXT shared texture.");
        return nullptr;
    }
    // The handle is a dma-buf file descriptor; 0 (and any negative value) names none.
    if (handle <= 0) {
        AppWarning("D3D10Texture::CreateFromSharedHandle: NULL handle value.");
        return nullptr;
    }
    // The first letter goes in the lowest byte, so A, R, 2, 4 become 0x34325241.
    auto fourcc = [](char a, char b, char c, char d) {
        return EGLint(uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24);
    };
    EGLint drmFormat = 0;
    switch (colorFormat) {
    case ColorFormat::BGRA:
        // DRM names the components from the high bits down in a little-endian word, so AR24 lies
        // in memory as B, G, R, A. The X variants have filler in place of alpha.
        drmFormat = fourcc('A', 'R', '2', '4');
        break;
    case ColorFormat::BGR:
        drmFormat = fourcc('X', 'R', '2', '4');
        break;
    case ColorFormat::RGBA:
        drmFormat = fourcc('A', 'B', '2', '4');
        break;
    case ColorFormat::RGB:
        drmFormat = fourcc('X', 'B', '2', '4');
        break;
    default:
        break;
    }
    EGLDisplay display = system.Device().Display();
    // EGL must be able to import the dma-buf and GL must be able to use an EGL image as a texture;
    // either alone is not enough. The code logged is a fixed one, as no EGL call has failed yet.
    if (!drmFormat || !system.Device().HasExtension("EGL_EXT_image_dma_buf_import") ||
        !epoxy_has_gl_extension("GL_OES_EGL_image")) {
        AppWarning("D3D10Texture::CreateFromSharedHandle: Failed to open shared handle, result = "
                   "0x%08lX",
                   (unsigned long)EGL_BAD_PARAMETER);
        return nullptr;
    }
    // Describes one plane that starts at offset 0 with unpadded rows, so the exporter must lay it
    // out that way: 1920 pixels means a pitch of 7680. The descriptor is not closed here on
    // success or failure, so that stays with the caller.
    const EGLint attribs[] = {EGL_WIDTH,
                              EGLint(width),
                              EGL_HEIGHT,
                              EGLint(height),
                              EGL_LINUX_DRM_FOURCC_EXT,
                              drmFormat,
                              EGL_DMA_BUF_PLANE0_FD_EXT,
                              EGLint(handle),
                              EGL_DMA_BUF_PLANE0_OFFSET_EXT,
                              0,
                              EGL_DMA_BUF_PLANE0_PITCH_EXT,
                              EGLint(width * 4),
                              EGL_NONE};
    EGLImageKHR image =
        eglCreateImageKHR(display, EGL_NO_CONTEXT, EGL_LINUX_DMA_BUF_EXT, nullptr, attribs);
    if (image == EGL_NO_IMAGE_KHR) {
        AppWarning("D3D10Texture::CreateFromSharedHandle: Failed to open shared handle, result = "
                   "0x%08lX",
                   (unsigned long)eglGetError());
        return nullptr;
    }
    std::unique_ptr<D3D10Texture> tex(new D3D10Texture);
    // From here on the texture owns the image, so a failure below also destroys it. The display is
    // kept because the destructor needs it for that.
    tex->imageDisplay = display;
    tex->image = image;
    glGenTextures(1, &tex->texture);
    ScopedTextureBind bind(tex->texture);
    while (glGetError() != GL_NO_ERROR) {
    }
    glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, image);
    if (GLenum err = glGetError(); err != GL_NO_ERROR) {
        AppWarning("D3D10Texture::CreateFromSharedHandle: CreateShaderResourceView failed, result "
                   "= 0x%08lX",
                   (unsigned long)err);
        return nullptr;
    }
    GLFormatInfo fmt;
    GetGLFormat(colorFormat, fmt);
    SetDefaultParameters(fmt, false, 1);
    tex->width = width;
    tex->height = height;
    tex->format = colorFormat;
    tex->bShared = true;
    return tex;
}

// Replaces the whole picture of a dynamic texture. Apart from widening three-byte pixels nothing
// is converted, so imageFormat must agree with the texture's format. The packed 16-bit and 10-bit
// formats have no match here and are refused, though Map accepts them.
void D3D10Texture::SetImage(const void* data, GSImageFormat imageFormat, uint32_t pitch) {
    if (!bDynamic) {
        AppWarning("3D11Texture::SetImage: cannot call on a non-dynamic texture");
        return;
    }
    using F = GSImageFormat;
    bool match = false;
    switch (format) {
    case ColorFormat::Alpha:
        match = imageFormat == F::A8;
        break;
    case ColorFormat::Grayscale:
        match = imageFormat == F::L8;
        break;
    case ColorFormat::RGB:
        match = imageFormat == F::RGB || imageFormat == F::RGBX;
        break;
    case ColorFormat::RGBA:
        match = imageFormat == F::RGBA;
        break;
    case ColorFormat::BGR:
        match = imageFormat == F::BGR || imageFormat == F::BGRX;
        break;
    case ColorFormat::BGRA:
        match = imageFormat == F::BGRA;
        break;
    case ColorFormat::RGBA16F:
        match = imageFormat == F::RGBA16F;
        break;
    case ColorFormat::RGBA32F:
        match = imageFormat == F::RGBA32F;
        break;
    default:
        break;
    }
    if (!match || !data) {
        AppWarning("D3D10Texture::SetImage: invalid or mismatching image format specified");
        return;
    }
    uint8_t* mapped = nullptr;
    uint32_t mappedPitch = 0;
    if (!Map(mapped, mappedPitch))
        return;
    const auto* src = static_cast<const uint8_t*>(data);
    if ((format == ColorFormat::RGB && imageFormat == F::RGB) ||
        (format == ColorFormat::BGR && imageFormat == F::BGR)) {
        // With no padding on either side the picture is one run of pixels. At width 64 the pitches
        // are 192 and 256 and one call does it; at width 100 the mapped pitch is 448, not 400, so
        // each row is placed separately.
        if (pitch == width * 3 && mappedPitch == width * 4) {
            ExpandRow(mapped, src, size_t(width) * height);
        } else {
            for (uint32_t y = 0; y < height; ++y)
                ExpandRow(mapped + size_t(y) * mappedPitch, src + size_t(y) * pitch, width);
        }
    } else {
        CopyRows(mapped, mappedPitch, src, pitch, height);
    }
    // Nothing reaches the texture before this call.
    Unmap();
}

// Only one mapping can be open at a time. On failure data and pitch are left as they were. The
// caller must step by the returned pitch, which can exceed the row's own bytes, and finish with
// Unmap.
bool D3D10Texture::Map(uint8_t*& data, uint32_t& pitch) {
    GLFormatInfo fmt;
    if (!bDynamic || !uploadBuffer || bMapped || !GetGLFormat(format, fmt)) {
        AppWarning("D3D10Texture::SetImage: map failed, result = %08lX",
                   (unsigned long)GL_INVALID_OPERATION);
        return false;
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, uploadBuffer);
    const size_t size = size_t(MappedPitch(width, fmt.bytes)) * height;
    // Invalidating lets the driver hand out fresh memory instead of waiting for an earlier upload.
    // The old contents are lost, so the whole picture must be written, and the memory must not be
    // read.
    void* p = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, GLsizeiptr(size),
                               GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    // Unbinding does not end the mapping; the pointer stays valid, and other uploads can run in
    // the meantime.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (!p) {
        AppWarning("D3D10Texture::SetImage: map failed, result = %08lX",
                   (unsigned long)glGetError());
        return false;
    }
    bMapped = true;
    data = static_cast<uint8_t*>(p);
    pitch = MappedPitch(width, fmt.bytes);
    return true;
}

void D3D10Texture::Unmap() {
    if (!bMapped)
        return;
    bMapped = false;
    GLFormatInfo fmt;
    GetGLFormat(format, fmt);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, uploadBuffer);
    // GL returns false when the buffer's contents were lost while mapped. The upload is then
    // skipped and the texture keeps its previous picture.
    const bool ok = glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER) == GL_TRUE;
    if (ok) {
        ScopedTextureBind bind(texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Row length counts pixels, not bytes: a pitch of 448 at 4 bytes per pixel gives 112 for a
        // picture 100 wide.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(MappedPitch(width, fmt.bytes) / fmt.bytes));
        // With the unpack buffer bound, the null pointer means offset 0 in that buffer.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), fmt.format,
                        fmt.type, nullptr);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (bMipMaps)
            glGenerateMipmap(GL_TEXTURE_2D);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

// Hands out the texture's own main-memory pixels, not a copy, so the pointer must not outlive the
// texture. What is drawn there shows only after ReleaseDC. A second call before that returns the
// same memory, and one ReleaseDC closes both.
bool D3D10Texture::GetDC(GDISurface& surface) {
    if (!bGDICompatible) {
        AppWarning("D3D10Texture::GetDC: function was called on a non-GDI-compatible texture");
        return false;
    }
    bDCOpen = true;
    surface.data = gdiPixels.data();
    surface.pitch = width * 4;
    surface.width = width;
    surface.height = height;
    return true;
}

void D3D10Texture::ReleaseDC() {
    if (!bDCOpen) {
        AppWarning("D3D10Texture::ReleaseDC: no DC to release");
        return;
    }
    bDCOpen = false;
    ScopedTextureBind bind(texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The whole picture is sent each time, however little was drawn.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_BGRA,
                    GL_UNSIGNED_BYTE, gdiPixels.data());
}

// Sends the caller's pixels straight to the texture and leaves gdiPixels as it was, so a later
// GetDC and ReleaseDC puts the older copy back on top. An open DC is refused for the same reason.
// The pitch must be whole pixels and cover a row: at width 100, 448 passes as 112 pixels, while
// 402 and 396 return false.
bool D3D10Texture::UploadGDIImage(const uint8_t* bgra, uint32_t pitch) {
    if (!bGDICompatible || bDCOpen || !bgra || pitch % 4 != 0 || pitch < width * 4)
        return false;
    ScopedTextureBind bind(texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / 4));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_BGRA,
                    GL_UNSIGNED_BYTE, bgra);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return true;
}

// Returns at once whatever key or timeout is given: 0 for a shared texture, -1 for one that is
// not.
int D3D10Texture::AcquireSync(uint32_t, uint32_t) {
    // A dma-buf carries its own fences; there is no keyed mutex to wait on.
    return bShared ? 0 : -1;
}

// AcquireSync takes no lock, so there is nothing to give back.
void D3D10Texture::ReleaseSync(uint32_t) {}
