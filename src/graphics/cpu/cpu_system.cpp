/*
 * Draws sprites, boxes and vertex buffers into plain memory, through pixman and the pixel kernels.
 * State is bound first (shaders, textures, samplers, target, blend, viewport) and is read when a
 * draw comes. DrawSpriteEx and Draw turn corners into pixels with ToPixels; DrawQuad clips them
 * with Covered and passes the rectangle on by the pixel shader's kernel. The routes have quick
 * cases for common blends and fall back to BlendScratch, which works the blend equation pixel by
 * pixel. Clears and whole-frame copies may be put off on a target, so Present resolves the back
 * buffer before showing it.
 */
#include "graphics/cpu/cpu_system.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <stb/stb_image.h>

#include "base/log.h"
#include "graphics/cpu/cpu.h"
#include "graphics/cpu/cpu_camera.h"
#include "graphics/cpu/cpu_preview.h"

namespace {

// Stands for an argument left out of DrawSpriteEx. It is compared exactly and in pairs, so both
// halves of a corner or texture coordinate must carry it.
constexpr float kSentinel = -998.0f;

// A power of two has a single bit, which the mask v - 1 misses: 8 & 7 is 0, while 6 & 5 is 4.
// Neither 0 nor 1 counts.
bool IsPowerOfTwo(uint32_t v) {
    return v >= 2 && (v & (v - 1)) == 0;
}

pixman_fixed_t Fixed(double v) {
    return pixman_double_to_fixed(v);
}

// A 1x1 repeating picture whose one pixel is rewritten per draw: a solid colour or mask
// for pixman without creating an image each time.
class SolidPixel {
public:
    SolidPixel(pixman_format_code_t format, bool bComponentAlpha) {
        // The image reads this object's own pixel member, so the object must stay where it is
        // while the image lives; a copy would hold an image pointing into the other object.
        image = pixman_image_create_bits_no_clear(format, 1, 1, &pixel, 4);
        pixman_image_set_repeat(image, PIXMAN_REPEAT_NORMAL);
        if (bComponentAlpha)
            pixman_image_set_component_alpha(image, 1);
    }
    ~SolidPixel() { pixman_image_unref(image); }
    SolidPixel(const SolidPixel&) = delete;
    SolidPixel& operator=(const SolidPixel&) = delete;

    // Rewrites the one pixel behind the returned image, so an image taken from an earlier Set
    // shows the new value too. The caller does not own it.
    pixman_image_t* Set(uint32_t value) {
        pixel = value;
        return image;
    }

private:
    uint32_t pixel = 0;
    pixman_image_t* image = nullptr;
};

// Clamps to 0..1 and rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. The negated test sends NaN to
// 0 as well.
uint32_t UnitByte(float v) {
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    return uint32_t(v * 255.0f + 0.5f);
}

// Colours come in as red, green, blue, alpha and go out as one a8r8g8b8 word: {1, 0.5, 0, 1} gives
// 0xFFFF8000.
uint32_t PackStraight(const float c[4]) {
    return UnitByte(c[3]) << 24 | UnitByte(c[0]) << 16 | UnitByte(c[1]) << 8 | UnitByte(c[2]);
}

// Alpha is clamped before it multiplies the colour, so colour and alpha byte use the same value:
// half-transparent red {1, 0, 0, 0.5} gives 0x80800000.
uint32_t PackPremultiplied(const float c[4]) {
    const float a = std::min(std::max(c[3], 0.0f), 1.0f);
    return UnitByte(a) << 24 | UnitByte(c[0] * a) << 16 | UnitByte(c[1] * a) << 8 |
           UnitByte(c[2] * a);
}

// One mask per thread, since Set rewrites its pixel. pixman multiplies the four source channels by
// this mask's alpha alone.
SolidPixel& AlphaMask() {
    thread_local SolidPixel mask(PIXMAN_a8r8g8b8, false);
    return mask;
}
// With component alpha, pixman multiplies each source channel by the mask's own channel, which is
// how a coloured tint is applied.
SolidPixel& ColorMask() {
    thread_local SolidPixel mask(PIXMAN_a8r8g8b8, true);
    return mask;
}
SolidPixel& SolidSource() {
    thread_local SolidPixel source(PIXMAN_a8r8g8b8, false);
    return source;
}

// Gives the weight of colour channel c for one side of the blend. s and d are straight red, green,
// blue, alpha in 0..1; factor counts for Factor and InvFactor alone.
float BlendWeight(BlendType type, const float s[4], const float d[4], int c, float factor) {
    switch (type) {
    case BlendType::Zero:
        return 0.0f;
    case BlendType::One:
        return 1.0f;
    case BlendType::SrcColor:
        return s[c];
    case BlendType::InvSrcColor:
        return 1.0f - s[c];
    case BlendType::SrcAlpha:
        return s[3];
    case BlendType::InvSrcAlpha:
        return 1.0f - s[3];
    case BlendType::DstColor:
        return d[c];
    case BlendType::InvDstColor:
        return 1.0f - d[c];
    case BlendType::DstAlpha:
        return d[3];
    case BlendType::InvDstAlpha:
        return 1.0f - d[3];
    case BlendType::Factor:
        return factor;
    case BlendType::InvFactor:
        return 1.0f - factor;
    }
    return 1.0f;
}

} // namespace

std::unique_ptr<GraphicsSystem> CreateCPUSystem(const GraphicsWindowInfo& info) {
    auto system = std::make_unique<CPUSystem>(info);
    system->Init();
    return system;
}

//------------------------------------------------------------------------------------------
// Vertex buffers

CPUVertexBuffer::~CPUVertexBuffer() {
    system.ForgetVertexBuffer(this);
}

// A dynamic buffer has nothing to send: Draw reads the vertices from memory, so changes made
// through GetData show in the next draw.
void CPUVertexBuffer::FlushBuffers() {
    if (!bDynamic)
        AppWarning("CPUVertexBuffer::FlushBuffers: Cannot flush buffers on a non-dynamic vertex "
                   "buffer");
}

// Gives the buffer's own vertices for writing, not a copy. DrawBox relies on it, so the box buffer
// has to be a dynamic one.
VBData* CPUVertexBuffer::GetData() {
    if (!bDynamic) {
        AppWarning("CPUVertexBuffer::FlushBuffers: Cannot get vertex data of a non-dynamic "
                   "vertex buffer");
        return nullptr;
    }
    return data.get();
}

//------------------------------------------------------------------------------------------
// The system

CPUSystem::CPUSystem(const GraphicsWindowInfo& info) {
    Log("Loading up the CPU renderer (pixman %s, kernels %s)...", pixman_version_string(),
        std::string(KernelPathName(kernelPath)).c_str());
    // Without a window, or when it cannot be opened, preview stays null, and that is the sign of
    // headless running in the other methods.
    if (info.window) {
        preview = CPUPreview::Open(info.window, info.display);
        if (!preview)
            AppWarning("CPUSystem: the preview window 0x%lX cannot be shown; rendering headless",
                       static_cast<unsigned long>(info.window));
    }
    if (preview) {
        // The back buffer is still null here, so ResizeView builds it although the size it finds
        // may equal the one just read.
        preview->Size(viewWidth, viewHeight);
        ResizeView();
    } else {
        viewWidth = info.width ? info.width : 1;
        viewHeight = info.height ? info.height : 1;
        backBuffer = CPUTexture::Make(this, viewWidth, viewHeight, ColorFormat::BGRA,
                                      CPUTexture::Kind::RenderTarget, false);
        if (!backBuffer)
            CrashError("Unable to get back buffer from swap chain");
    }
    viewport[2] = float(viewWidth);
    viewport[3] = float(viewHeight);
    Matrix4x4Identity(curProjMatrix);
    Matrix4x4Identity(curViewMatrix);
    Matrix4x4Identity(curViewProjMatrix);
}

CPUSystem::~CPUSystem() {
    // The buffers go while the members their destructors reach through ForgetVertexBuffer still
    // exist. The back buffer wraps the preview's pixels, so it goes before the preview.
    spriteVertexBuffer.reset();
    boxVertexBuffer.reset();
    backBuffer.reset();
    preview.reset();
    // The image points into scratchPixels, which is freed after this body has run.
    if (scratchImage)
        pixman_image_unref(scratchImage);
}

// Makes the shared buffers: four vertices with texture coordinates for a sprite, five for a box,
// the fifth closing its outline. The false for bStatic makes them dynamic, without which GetData
// would return null to DrawBox.
void CPUSystem::Init() {
    auto sprite = std::make_unique<VBData>();
    sprite->VertList.resize(4);
    sprite->UVList.resize(1);
    sprite->UVList[0].resize(4);
    spriteVertexBuffer = CreateVertexBuffer(std::move(sprite), false);
    auto box = std::make_unique<VBData>();
    box->VertList.resize(5);
    boxVertexBuffer = CreateVertexBuffer(std::move(box), false);
    GraphicsSystem::Init();
    ResetViewMatrix();
}

// Follows the preview window's size. With the size unchanged it returns early and the pixels stay;
// otherwise the back buffer is replaced and what was drawn in it is lost.
void CPUSystem::ResizeView() {
    if (!preview)
        return;
    uint32_t w = 0, h = 0;
    preview->Size(w, h);
    if (backBuffer && w == viewWidth && h == viewHeight)
        return;
    const bool bWasTarget = backBuffer && !curRenderTarget;
    // The wrapper goes before preview->Resize, which frees the memory it points at.
    backBuffer.reset();
    viewWidth = std::max(w, 1u);
    viewHeight = std::max(h, 1u);
    uint8_t* pixels = nullptr;
    uint32_t pitch = 0;
    if (!preview->Resize(viewWidth, viewHeight, pixels, pitch))
        CrashError("Unable to get back buffer from swap chain");
    backBuffer = CPUTexture::Wrap(this, viewWidth, viewHeight, pixels, pitch);
    if (!backBuffer)
        CrashError("Unable to get back buffer from swap chain");
    (void)bWasTarget;
}

// Headless running reports 0 x 0 although a back buffer exists. With a window, asking is what
// makes the back buffer follow it, so a call between draws can replace the target's pixels.
void CPUSystem::GetViewSize(uint32_t& width, uint32_t& height) {
    if (!preview) {
        width = height = 0;
        return;
    }
    ResizeView();
    width = viewWidth;
    height = viewHeight;
}

void CPUSystem::Present() {
    if (preview && backBuffer) {
        // Clears and copies still pending on the back buffer have to reach its pixels before the
        // image is put on the window.
        backBuffer->Resolve();
        preview->Put(viewWidth, viewHeight);
    }
}

void CPUSystem::UnloadAllData() {
    LoadVertexShader(nullptr);
    LoadPixelShader(nullptr);
    LoadVertexBuffer(nullptr);
    for (uint32_t i = 0; i < 8; ++i) {
        LoadSamplerState(nullptr, i);
        LoadTexture(nullptr, i);
    }
    bScissor = false;
}

void CPUSystem::WarnUnknownShader(const char* fileName) {
    const std::string name = fileName ? fileName : "";
    // insert tells whether the key is new, so a name warns once. The prefix keeps file names apart
    // from other keys in the set, such as rotated.
    if (warned.insert("shader:" + name).second)
        AppWarning("CPUSystem: pixel shader '%s' has no CPU kernel; it is drawn as DrawTexture",
                   name.c_str());
}

//------------------------------------------------------------------------------------------
// Factories

std::unique_ptr<Texture> CPUSystem::CreateTextureFromSharedHandle(uint32_t, uint32_t, ColorFormat,
                                                                  intptr_t handle) {
    if (handle <= 0)
        AppWarning("CPUTexture::CreateFromSharedHandle: NULL handle value.");
    else
        AppWarning("CPUTexture::CreateFromSharedHandle: Failed to open shared handle, result = "
                   "0x%08lX",
                   1ul);
    return nullptr;
}

std::unique_ptr<Texture> CPUSystem::CreateTexture(uint32_t width, uint32_t height,
                                                  ColorFormat colorFormat, const void* data,
                                                  bool bGenMipMaps, bool bStatic) {
    if (colorFormat >= ColorFormat::DXT1) {
        AppWarning("CPUTexture::CreateTexture: tried to create a blank DXT texture.  Use "
                   "CreateFromFile instead.");
        return nullptr;
    }
    if (bGenMipMaps && (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)))
        AppWarning("CPUTexture::CreateTexture: Cannot generate mipmaps for a non-power-of-two "
                   "sized texture.  Disabling mipmap generation.");
    auto tex =
        CPUTexture::Make(this, width, height, colorFormat, CPUTexture::Kind::Plain, !bStatic);
    if (!tex || (colorFormat >= ColorFormat::B5G5R5A1 && colorFormat <= ColorFormat::R10G10B10A2)) {
        AppWarning("CPUTexture::CreateTexture: CreateTexture2D failed, result = 0x%08lX", 1ul);
        return nullptr;
    }
    if (data)
        tex->Fill(data, 0);
    return tex;
}

std::unique_ptr<Texture> CPUSystem::CreateTextureFromFile(const char* file, bool) {
    TextureInfo info;
    if (!GetTextureFileInfo(file, info)) {
        AppWarning("CPUTexture::CreateFromFile: Could not get information about texture file "
                   "'%s'",
                   file ? file : "");
        return nullptr;
    }
    int w = 0, h = 0, comp = 0;
    // stb allocates the pixels, so its own function frees them. The 4 asks for four channels
    // whatever the file holds, which matches the RGBA that CreateTexture is given.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load(file, &w, &h, &comp, 4),
                                                     stbi_image_free);
    // The size is read twice, once by itself and once with the pixels; a file replaced in between
    // fails here instead of being copied with the wrong size.
    if (!pixels || uint32_t(w) != info.width || uint32_t(h) != info.height) {
        AppWarning("CPUTexture::CreateFromFile: failed to load '%s'", file);
        return nullptr;
    }
    auto tex = CreateTexture(info.width, info.height, ColorFormat::RGBA, pixels.get(), false, true);
    if (!tex)
        AppWarning("CPUTexture::CreateFromFile: failed to load '%s'", file);
    return tex;
}

bool CPUSystem::GetTextureFileInfo(const char* file, TextureInfo& info) {
    int w = 0, h = 0, comp = 0;
    if (!file || !stbi_info(file, &w, &h, &comp))
        return false;
    info.width = uint32_t(w);
    info.height = uint32_t(h);
    info.type = ColorFormat::RGBA;
    return true;
}

std::unique_ptr<Texture> CPUSystem::CreateRenderTarget(uint32_t width, uint32_t height,
                                                       ColorFormat colorFormat, bool) {
    if (colorFormat >= ColorFormat::DXT1) {
        AppWarning("CPUTexture::CreateRenderTarget: tried to a blank DXT render target");
        return nullptr;
    }
    auto tex =
        CPUTexture::Make(this, width, height, colorFormat, CPUTexture::Kind::RenderTarget, false);
    if (!tex)
        AppWarning("CPUTexture::CreateRenderTarget: CreateTexture2D failed, result = 0x%08lX", 1ul);
    return tex;
}

std::unique_ptr<Texture> CPUSystem::CreateGDITexture(uint32_t width, uint32_t height) {
    auto tex =
        CPUTexture::Make(this, width, height, ColorFormat::BGRA, CPUTexture::Kind::GDI, false);
    if (!tex)
        AppWarning("CPUTexture::CreateGDITexture: CreateTexture2D failed, result = 0x%08lX", 1ul);
    return tex;
}

std::unique_ptr<SamplerState> CPUSystem::CreateSamplerState(const SamplerInfo& info) {
    return std::make_unique<CPUSamplerState>(info);
}

std::unique_ptr<Shader> CPUSystem::CreateVertexShader(const char* lpShader,
                                                      const char* lpFileName) {
    return CPUShader::Create(*this, false, lpShader, lpFileName);
}

std::unique_ptr<Shader> CPUSystem::CreatePixelShader(const char* lpShader, const char* lpFileName) {
    return CPUShader::Create(*this, true, lpShader, lpFileName);
}

std::unique_ptr<VertexBuffer> CPUSystem::CreateVertexBuffer(std::unique_ptr<VBData> vbData,
                                                            bool bStatic) {
    if (!vbData) {
        AppWarning("CPUVertexBuffer::CreateVertexBuffer: vbData NULL");
        return nullptr;
    }
    return std::make_unique<CPUVertexBuffer>(*this, std::move(vbData), !bStatic);
}

std::unique_ptr<ReadbackBuffer> CPUSystem::CreateReadbackBuffer(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0)
        return nullptr;
    return std::make_unique<CPUReadbackBuffer>(width, height);
}

//------------------------------------------------------------------------------------------
// Bindings

void CPUSystem::LoadVertexBuffer(VertexBuffer* vb) {
    curVertexBuffer = static_cast<CPUVertexBuffer*>(vb);
}

void CPUSystem::LoadTexture(Texture* texture, uint32_t idTexture) {
    if (idTexture < 8)
        curTextures[idTexture] = texture;
}

void CPUSystem::LoadSamplerState(SamplerState* sampler, uint32_t idSampler) {
    if (idSampler < 8)
        curSamplers[idSampler] = sampler;
}

void CPUSystem::LoadVertexShader(Shader* vShader) {
    curVertexShader = static_cast<CPUShader*>(vShader);
}

void CPUSystem::LoadPixelShader(Shader* pShader) {
    auto* shader = static_cast<CPUShader*>(pShader);
    // Binding the same shader again changes nothing, so samplers loaded by hand since then stay.
    if (shader == curPixelShader)
        return;
    curPixelShader = shader;
    if (shader) {
        // The shader's own samplers go into the slots in their order. Slots beyond its list keep
        // what was loaded there before, while binding null empties them all.
        for (size_t j = 0; j < shader->Samplers.size() && j < 8; ++j)
            LoadSamplerState(shader->Samplers[j].sampler.get(), uint32_t(j));
    } else {
        for (auto& s : curSamplers)
            s = nullptr;
    }
}

void CPUSystem::SetRenderTarget(Texture* texture) {
    auto* target = static_cast<CPUTexture*>(texture);
    // A texture of the wrong kind leaves the current target in place. Null passes and means the
    // back buffer, as Target resolves it.
    if (target && !target->IsRenderTarget()) {
        AppWarning("tried to set a texture that wasn't a render target as a render target");
        return;
    }
    curRenderTarget = target;
}

CPUTexture* CPUSystem::Target() const {
    return curRenderTarget ? curRenderTarget : backBuffer.get();
}

// Compares addresses and clears what still points at the texture: kept samples, slots (it may sit
// in several) and the target, after which drawing goes to the back buffer.
void CPUSystem::ForgetTexture(CPUTexture* texture) {
    sampledCache.Forget(texture);
    for (auto& t : curTextures)
        if (t == texture)
            t = nullptr;
    if (curRenderTarget == texture)
        curRenderTarget = nullptr;
}

void CPUSystem::ForgetShader(CPUShader* shader) {
    if (curVertexShader == shader)
        curVertexShader = nullptr;
    if (curPixelShader == shader)
        curPixelShader = nullptr;
}

void CPUSystem::ForgetVertexBuffer(CPUVertexBuffer* vb) {
    if (curVertexBuffer == vb)
        curVertexBuffer = nullptr;
}

void CPUSystem::EnableBlending(bool bEnable) {
    bBlendingEnabled = bEnable;
}

void CPUSystem::BlendFunction(BlendType srcFactor, BlendType destFactor, float fFactor) {
    // The factor is taken when one of the types has a number above 9; other calls leave the last
    // one stored.
    if (uint32_t(srcFactor) > 9 || uint32_t(destFactor) > 9)
        blendFactor = fFactor;
    blendSrc = srcFactor;
    blendDest = destFactor;
}

void CPUSystem::SetViewport(float x, float y, float width, float height) {
    // Cut to whole pixels toward zero, 10.7 to 10, so the integer clipping in Covered and the
    // mapping in ToPixels use the same rectangle.
    viewport[0] = float(int(x));
    viewport[1] = float(int(y));
    viewport[2] = float(int(width));
    viewport[3] = float(int(height));
}

void CPUSystem::SetScissorRect(const GSRect* pRect) {
    bScissor = pRect != nullptr;
    if (pRect)
        scissor = *pRect;
}

void CPUSystem::Ortho(float left, float right, float top, float bottom, float znear, float zfar) {
    Matrix4x4Ortho(curProjMatrix, left, right, top, bottom, znear, zfar);
    ResetViewMatrix();
}

void CPUSystem::Frustum(float left, float right, float top, float bottom, float znear, float zfar) {
    Matrix4x4Frustum(curProjMatrix, left, right, top, bottom, znear, zfar);
    ResetViewMatrix();
}

// Draws read curViewProjMatrix alone, so a change to the matrix stack or the projection counts
// once this has run. Ortho and Frustum end with it for that reason.
void CPUSystem::ResetViewMatrix() {
    Matrix4x4Convert(curViewMatrix, MatrixGet());
    Matrix4x4Multiply(curViewProjMatrix, curViewMatrix, curProjMatrix);
}

void CPUSystem::ClearColorBuffer(uint32_t color) {
    // A clear covers the whole target, whatever the scissor says; the word is the pixel.
    if (CPUTexture* target = Target())
        target->DeferClear(color);
}

bool CPUSystem::CopyTexture(Texture* dest, Texture* src) {
    auto* d = static_cast<CPUTexture*>(dest);
    auto* s = static_cast<CPUTexture*>(src);
    if (!d || !s || !s->IsRenderTarget() || d->Width() != s->Width() ||
        d->Height() != s->Height()) {
        AppWarning("CPUSystem::CopyTexture: the source must be a render target of the "
                   "destination's size");
        return false;
    }
    // The rows below overwrite the whole destination, so a pending clear need not be carried out
    // first.
    d->DiscardClear();
    const uint8_t* from = s->Pixels();
    uint8_t* to = d->Pixels();
    for (uint32_t y = 0; y < s->Height(); ++y)
        std::memcpy(to + size_t(y) * d->Pitch(), from + size_t(y) * s->Pitch(),
                    size_t(s->Width()) * 4);
    d->Touch();
    return true;
}

//------------------------------------------------------------------------------------------
// Geometry

bool CPUSystem::ToPixels(const Vect& p, float& px, float& py) const {
    // A row vector times the matrix, with the translation in m[12] and m[13]. Depth is not worked
    // out, as the drawing here has no use for it.
    const float* m = curViewProjMatrix;
    const float cx = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    const float cy = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    const float cw = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    // Written as a negated comparison so that NaN fails too; a point whose w is practically 0
    // cannot be divided.
    if (!(std::fabs(cw) > 1e-12f))
        return false;
    // Clip y -1 is the target's first row, as in the GL renderer's targets (where
    // Ortho(0, w, h, 0, ...) puts y = 0 at the top).
    px = viewport[0] + (cx / cw + 1.0f) * 0.5f * viewport[2];
    // From -1..1 to the viewport: with a height of 720 and a top of 0, cy / cw of -1 gives 0, 0
    // gives 360 and 1 gives 720.
    py = viewport[1] + (cy / cw + 1.0f) * 0.5f * viewport[3];
    return true;
}

CPUSystem::PixelRect CPUSystem::Covered(float x0, float y0, float x1, float y1) const {
    // Pixels whose centres lie inside, left and top edges included. Rasterisers snap the
    // corners to 1/256 of a pixel first (so 15.500001 covers what 15.5 does); texture
    // coordinates are interpolated from the exact corners.
    auto snap = [](float v) { return std::round(v * 256.0f) / 256.0f; };
    x0 = snap(x0);
    y0 = snap(y0);
    x1 = snap(x1);
    y1 = snap(y1);
    PixelRect r;
    // The right and bottom edges are left out: 10.25 to 12.75 gives ceil(9.75) = 10 and
    // ceil(12.25) = 13, so pixels 10, 11 and 12. Two rectangles sharing an edge at 12.5 meet at
    // pixel 12 without overlap or gap. min and max let a mirrored quad through.
    r.x0 = int(std::ceil(std::min(x0, x1) - 0.5f));
    r.x1 = int(std::ceil(std::max(x0, x1) - 0.5f));
    r.y0 = int(std::ceil(std::min(y0, y1) - 0.5f));
    r.y1 = int(std::ceil(std::max(y0, y1) - 0.5f));
    const CPUTexture* target = Target();
    int bx0 = 0, by0 = 0, bx1 = target ? int(target->Width()) : 0,
        by1 = target ? int(target->Height()) : 0;
    bx0 = std::max(bx0, int(viewport[0]));
    by0 = std::max(by0, int(viewport[1]));
    bx1 = std::min(bx1, int(viewport[0] + viewport[2]));
    by1 = std::min(by1, int(viewport[1] + viewport[3]));
    if (bScissor) {
        bx0 = std::max(bx0, scissor.x);
        by0 = std::max(by0, scissor.y);
        bx1 = std::min(bx1, scissor.x + scissor.cx);
        by1 = std::min(by1, scissor.y + scissor.cy);
    }
    // A rectangle wholly outside can come out with its ends crossed, so callers ask Empty before
    // they use its width or height.
    r.x0 = std::max(r.x0, bx0);
    r.y0 = std::max(r.y0, by0);
    r.x1 = std::min(r.x1, bx1);
    r.y1 = std::min(r.y1, by1);
    return r;
}

void CPUSystem::Tint(float out[4]) const {
    out[0] = out[1] = out[2] = out[3] = 1.0f;
    if (curPixelShader)
        curPixelShader->ReadFloats(curPixelShader->hOutputColor, out, 4);
}

// Lends the one scratch picture, at least as large as the rectangle. Width and height grow
// separately: 800 x 100 and then 200 x 600 leave 800 x 600. The pitch is the buffer's, not the
// rectangle's. Old pixels may still be in it, and growing ends the life of earlier pointers, so
// one draw uses it at a time.
uint8_t* CPUSystem::Scratch(const PixelRect& rect, uint32_t& pitch, pixman_image_t** image) {
    const int w = rect.Width(), h = rect.Height();
    if (w > scratchWidth || h > scratchHeight || !scratchImage) {
        scratchWidth = std::max(w, scratchWidth);
        scratchHeight = std::max(h, scratchHeight);
        scratchPixels.assign(size_t(scratchWidth) * scratchHeight, 0);
        if (scratchImage)
            pixman_image_unref(scratchImage);
        scratchImage = pixman_image_create_bits_no_clear(
            PIXMAN_a8r8g8b8, scratchWidth, scratchHeight, scratchPixels.data(), scratchWidth * 4);
    }
    pitch = uint32_t(scratchWidth) * 4;
    if (image)
        *image = scratchImage;
    return reinterpret_cast<uint8_t*>(scratchPixels.data());
}

// Looks at the sampler in slot 0 alone, and no sampler means bilinear. The four filters listed are
// those with point magnification; the minifying half of the name does not count.
bool CPUSystem::PointSampling() const {
    if (!curSamplers[0])
        return false;
    const FilterType filter = curSamplers[0]->GetSamplerInfo().filter;
    return filter == FilterType::Point || filter == FilterType::MinMagPointMipLinear ||
           filter == FilterType::MinLinearMagMipPoint ||
           filter == FilterType::MinLinearMagPointMipLinear;
}

// Puts scale, offset, filter and repeat on the image for the coming composite. A texture 1920
// texels wide on a quad from 0 to 960 gives a = 2 and b = 0, so pixel centre 0.5 samples at 1.0.
// The quad must have width and height, which DrawQuad sees to; the divisions would otherwise be by
// zero.
CPUSystem::Sampling CPUSystem::SetSampling(pixman_image_t* image, const Quad& q, uint32_t texWidth,
                                           uint32_t texHeight) {
    // Destination pixel centre X samples the texture at s = a X + b (texels), as the
    // interpolated texture coordinate of a GL fragment would.
    const double a = double(q.u1 - q.u0) * texWidth / double(q.x1 - q.x0);
    const double b = double(q.u0) * texWidth - a * q.x0;
    const double c = double(q.v1 - q.v0) * texHeight / double(q.y1 - q.y0);
    const double d = double(q.v0) * texHeight - c * q.y0;
    SamplerInfo info;
    if (curSamplers[0])
        info = curSamplers[0]->GetSamplerInfo();
    // Texel for pixel at a whole-texel offset, bilinear sampling lands on the texel centres
    // and takes nothing of the neighbours: the point sampler gives the same bytes, and
    // pixman blits it instead of interpolating (a text line or an image shown 1:1).
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    // A mirrored quad has a = -1 and stays bilinear unless the sampler asks for points; so does a
    // scale of 1 with an offset of half a texel, where neighbours really mix.
    const bool bPoint = PointSampling() || (std::abs(a - 1.0) < 1e-9 && std::abs(c - 1.0) < 1e-9 &&
                                            whole(b) && whole(d));
    // pixman truncates the bilinear weights to 7 bits; half a step more makes that a
    // rounding, so a position a float error short of a texel centre does not take 1/128
    // of its neighbour (up to 2 levels where neighbours differ a lot).
    const double bias = bPoint ? 0.0 : 1.0 / 256.0;
    // The matrix takes target coordinates, not coordinates within the rectangle, so composites
    // using it pass the rectangle's corner as the source origin.
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = Fixed(a);
    t.matrix[0][2] = Fixed(b + bias);
    t.matrix[1][1] = Fixed(c);
    t.matrix[1][2] = Fixed(d + bias);
    pixman_image_set_transform(image, &t);

    pixman_image_set_filter(image, bPoint ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR, nullptr,
                            0);
    // pixman has one repeat mode for both directions, and addressU decides it. Without a sampler a
    // default SamplerInfo is read.
    pixman_repeat_t repeat = PIXMAN_REPEAT_PAD;
    switch (info.addressU) {
    case AddressMode::Wrap:
        repeat = PIXMAN_REPEAT_NORMAL;
        break;
    case AddressMode::Mirror:
    case AddressMode::MirrorOnce:
        repeat = PIXMAN_REPEAT_REFLECT;
        break;
    case AddressMode::Border:
        repeat = PIXMAN_REPEAT_NONE;
        break;
    case AddressMode::Clamp:
        break;
    }
    pixman_image_set_repeat(image, repeat);
    return {t, bPoint ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR, repeat};
}

pixman_image_t* CPUSystem::Sampled(CPUTexture* texture, pixman_image_t* source, int view,
                                   const Sampling& sampling, uint32_t alpha, pixman_image_t* mask,
                                   const PixelRect& rect) {
    // A target changes with every frame drawn into it, and a blit costs no more than the
    // kept pixels would.
    const pixman_transform_t& t = sampling.transform;
    const bool bBlit =
        sampling.filter == PIXMAN_FILTER_NEAREST && t.matrix[0][0] == pixman_fixed_1 &&
        t.matrix[1][1] == pixman_fixed_1 && t.matrix[0][1] == 0 && t.matrix[1][0] == 0 &&
        pixman_fixed_frac(t.matrix[0][2]) == 0 && pixman_fixed_frac(t.matrix[1][2]) == 0;
    if (texture->IsRenderTarget() || bBlit)
        return nullptr;
    SampledKey key;
    key.texture = texture;
    key.generation = texture->Generation();
    key.view = view;
    key.transform = t;
    key.filter = sampling.filter;
    key.repeat = sampling.repeat;
    key.alpha = alpha;
    key.x0 = rect.x0;
    key.y0 = rect.y0;
    key.x1 = rect.x1;
    key.y1 = rect.y1;
    bool bMake = false;
    // The first sight of a key gives null, the second an unfilled image with bMake set, later ones
    // the filled image. New content in the texture changes the generation and starts this over.
    pixman_image_t* image = sampledCache.Find(key, bMake);
    if (image && bMake)
        // The tint's alpha goes in with the samples (as the draw's mask would multiply it),
        // so each frame is one plain blend.
        pixman_image_composite32(PIXMAN_OP_SRC, source, mask, image, rect.x0, rect.y0, 0, 0, 0, 0,
                                 rect.Width(), rect.Height());
    return image;
}

//------------------------------------------------------------------------------------------
// Drawing

void CPUSystem::DrawSpriteEx(Texture* texture, uint32_t color, float x, float y, float x2, float y2,
                             float u, float v, float u2, float v2) {
    if (!curPixelShader)
        return;
    if (!texture) {
        AppWarning("Trying to draw a sprite with a NULL texture");
        return;
    }
    if (!curVertexShader) {
        AppWarning("Tried to call draw without setting a vertex shader");
        return;
    }
    if (curPixelShader->hOutputColor)
        curPixelShader->SetColor(curPixelShader->hOutputColor, color);
    // x2 and y2 are the far corner, not a size; left out, they become the texture's width and
    // height.
    if (x2 == kSentinel && y2 == kSentinel) {
        x2 = float(texture->Width());
        y2 = float(texture->Height());
    }
    if (u == kSentinel && v == kSentinel)
        u = v = 0.0f;
    if (u2 == kSentinel && v2 == kSentinel)
        u2 = v2 = 1.0f;
    // The sprite buffer is bound but its vertices are not written, as the corners go straight into
    // the quad. Buffer and texture stay bound after the call.
    LoadVertexBuffer(spriteVertexBuffer.get());
    LoadTexture(texture, 0);
    Quad q;
    float cx = 0, cy = 0;
    // The third corner, (x2, y), is there for the test below: unrotated, it shares its row with
    // the first corner and its column with the second, to within 0.01 of a pixel.
    if (!ToPixels(Vect(x, y, 0), q.x0, q.y0) || !ToPixels(Vect(x2, y2, 0), q.x1, q.y1) ||
        !ToPixels(Vect(x2, y, 0), cx, cy))
        return;
    if (std::fabs(cy - q.y0) > 0.01f || std::fabs(cx - q.x1) > 0.01f) {
        if (warned.insert("rotated").second)
            AppWarning("CPUSystem: a rotated sprite is drawn over its bounding box");
    }
    q.u0 = u;
    q.v0 = v;
    q.u1 = u2;
    q.v1 = v2;
    DrawQuad(static_cast<CPUTexture*>(texture), q);
}

void CPUSystem::DrawBox(const Vect2& upperLeft, const Vect2& size) {
    const Vect2 farPos = upperLeft + size;
    VBData* data = boxVertexBuffer->GetData();
    data->VertList[0] = Vect(upperLeft.x, upperLeft.y, 0);
    data->VertList[1] = Vect(farPos.x, upperLeft.y, 0);
    data->VertList[2] = Vect(farPos.x, farPos.y, 0);
    data->VertList[3] = Vect(upperLeft.x, farPos.y, 0);
    data->VertList[4] = Vect(upperLeft.x, upperLeft.y, 0);
    LoadVertexBuffer(boxVertexBuffer.get());
    Draw(DrawMode::LineStrip, 0, 0);
}

void CPUSystem::Draw(DrawMode drawMode, uint32_t startVert, uint32_t nVerts) {
    if (!curVertexBuffer) {
        AppWarning("Tried to call draw without setting a vertex buffer");
        return;
    }
    if (!curVertexShader) {
        AppWarning("Tried to call draw without setting a vertex shader");
        return;
    }
    if (!curPixelShader) {
        AppWarning("Tried to call draw without setting a pixel shader");
        return;
    }
    curPixelShader->BindTextures();
    const VBData& data = curVertexBuffer->Data();
    const uint32_t total = uint32_t(data.VertList.size());
    const uint32_t count = nVerts ? nVerts : total;
    // The first test keeps the subtraction from wrapping. As nVerts 0 asks for the buffer's full
    // count, it draws only with startVert 0.
    if (startVert >= total || count > total - startVert)
        return;
    const Vect* verts = data.VertList.data() + startVert;

    if (drawMode == DrawMode::LineStrip || drawMode == DrawMode::Lines) {
        // Lines takes the points in separate pairs, a strip joins each to the next: four points
        // give two lines or three.
        const uint32_t step = drawMode == DrawMode::Lines ? 2 : 1;
        for (uint32_t i = 0; i + 1 < count; i += step) {
            float ax, ay, bx, by;
            if (ToPixels(verts[i], ax, ay) && ToPixels(verts[i + 1], bx, by))
                DrawLine(ax, ay, bx, by);
        }
        return;
    }
    if ((drawMode == DrawMode::TriangleStrip || drawMode == DrawMode::Triangles) && count >= 3) {
        // Rectangles (a sprite's strip or two triangles) are what the program draws.
        uint32_t lo = 0, hi = 0;
        // Finds two opposite corners by the smallest and largest x + y: for a rectangle from 10,20
        // to 50,40 the sums run from 30 to 90. This holds for upright rectangles, whatever the
        // order of their vertices.
        for (uint32_t i = 1; i < count; ++i) {
            if (verts[i].x + verts[i].y < verts[lo].x + verts[lo].y)
                lo = i;
            if (verts[i].x + verts[i].y > verts[hi].x + verts[hi].y)
                hi = i;
        }
        Quad q;
        if (!ToPixels(verts[lo], q.x0, q.y0) || !ToPixels(verts[hi], q.x1, q.y1))
            return;
        q.u0 = q.v0 = 0.0f;
        q.u1 = q.v1 = 1.0f;
        // Coordinates count only when there is one for each vertex of the buffer; otherwise the
        // whole texture is stretched over the quad.
        if (!data.UVList.empty() && data.UVList[0].size() == total) {
            const Vect2* uv = data.UVList[0].data() + startVert;
            q.u0 = uv[lo].x;
            q.v0 = uv[lo].y;
            q.u1 = uv[hi].x;
            q.v1 = uv[hi].y;
        }
        DrawQuad(static_cast<CPUTexture*>(curTextures[0]), q);
        return;
    }
    if (warned.insert("drawmode").second)
        AppWarning("CPUSystem::Draw: only rectangles and lines are drawn on the CPU");
}

void CPUSystem::DrawQuad(CPUTexture* texture, const Quad& quad) {
    const PixelRect rect = Covered(quad.x0, quad.y0, quad.x1, quad.y1);
    // A quad without width or height would divide by zero when its texture coordinates are mapped.
    if (rect.Empty() || quad.x0 == quad.x1 || quad.y0 == quad.y1)
        return;
    // Comes before the texture test because a solid fill needs none. FillSolid calls Touch itself,
    // as DrawLine uses it directly.
    if (curPixelShader->kernel == PixelKernel::Solid) {
        FillSolid(rect);
        return;
    }
    if (!texture)
        return;
    switch (curPixelShader->kernel) {
    case PixelKernel::ConvertYCbCr:
        DrawConversion(texture, quad, rect);
        break;
    case PixelKernel::CameraPacked:
    case PixelKernel::CameraPlanar:
        DrawCamera(texture, quad, rect);
        break;
    default:
        DrawTextured(texture, quad, rect, curPixelShader->kernel);
        break;
    }
    Target()->Touch();
}

// Converts the camera's bytes into the scratch picture, then puts that on the target by the
// cheapest way the blend allows. The scratch pixels are taken as premultiplied, both by the OVER
// and by the BlendScratch at the end.
void CPUSystem::DrawCamera(CPUTexture* texture, const Quad& quad, const PixelRect& rect) {
    CPUShader& shader = *curPixelShader;
    CameraConvertParams params;
    float value = 0;
    shader.ReadFloats(shader.hFullRange, &value, 1);
    params.bFullRange = value > 0.5f;
    // Set back before the next read, because ReadFloats leaves the value alone when the parameter
    // is missing.
    value = 0;
    shader.ReadFloats(shader.hUseColorKey, &value, 1);
    params.bColorKey = value > 0.5f;
    float key[4] = {1, 1, 1, 1};
    shader.ReadFloats(shader.hKeyColor, key, 4);
    params.keyR = key[0];
    params.keyG = key[1];
    params.keyB = key[2];
    shader.ReadFloats(shader.hSimilarity, &params.similarity, 1);
    shader.ReadFloats(shader.hBlend, &params.blend, 1);
    shader.ReadFloats(shader.hSpill, &params.spill, 1);

    // The bytes as uploaded: the camera's own layout, not turned into BGRA first.
    auto view = [](CPUTexture* t, CameraPlane& plane) {
        uint32_t pitch = 0;
        const uint8_t* pixels = t->ClientRows(pitch);
        plane = {pixels, int(pitch), int(t->Width()), int(t->Height())};
        return pixels != nullptr;
    };
    CameraTexels texels;
    texels.bPacked = shader.kernel == PixelKernel::CameraPacked;
    bool bViews = view(texture, texels.planes[0]);
    if (texels.bPacked) {
        // A packed texel holds two pixels, so 320 texels default to a width of 640. pictureSize
        // can name a smaller one, say 639, and the clamp keeps it within the texels there are.
        const int texelCount = int(texture->Width());
        float size[2] = {float(texelCount) * 2.0f, float(texture->Height())};
        shader.ReadFloats(shader.hPictureSize, size, 2);
        texels.pictureWidth = std::clamp(int(size[0] + 0.5f), 1, texelCount * 2);
    } else {
        // DrawSpriteEx binds slot 0 alone, so the chroma planes are fetched from the shader's
        // parameters into their slots here.
        shader.BindTextures();
        for (int i = 1; i < 3; ++i) {
            auto* plane = static_cast<CPUTexture*>(curTextures[i]);
            if (!plane || plane == texture) {
                if (warned.insert("camera planes").second)
                    AppWarning("CPUSystem: a planar camera picture without its chroma planes "
                               "is not drawn");
                return;
            }
            bViews = view(plane, texels.planes[i]) && bViews;
        }
    }
    if (!bViews) {
        if (warned.insert("camera layout").second)
            AppWarning("CPUSystem: a camera picture in a texture format it does not come in is "
                       "not drawn");
        return;
    }

    // Output pixel centre X + 0.5 samples at the interpolated texture coordinate there.
    CameraMapping mapping;
    mapping.du = double(quad.u1 - quad.u0) / double(quad.x1 - quad.x0);
    mapping.dv = double(quad.v1 - quad.v0) / double(quad.y1 - quad.y0);
    // Half a pixel is added to reach the centre: a quad from 0 to 1280 with u from 0 to 1, clipped
    // to start at pixel 100, begins at 100.5 / 1280.
    mapping.u0 = quad.u0 + (rect.x0 + 0.5 - quad.x0) * mapping.du;
    mapping.v0 = quad.v0 + (rect.y0 + 0.5 - quad.y0) * mapping.dv;
    mapping.bPoint = PointSampling();

    uint32_t pitch = 0;
    pixman_image_t* scratch = nullptr;
    uint8_t* pixels = Scratch(rect, pitch, &scratch);
    const bool bOpaque = DrawCameraPixels(texels, mapping, rect.Width(), rect.Height(), pixels,
                                          int(pitch), params, cameraScratch, kernelPath);

    CPUTexture* target = Target();
    float tint[4];
    Tint(tint);
    const bool bWhite = tint[0] == 1.0f && tint[1] == 1.0f && tint[2] == 1.0f;
    const BlendType src = bBlendingEnabled ? blendSrc : BlendType::One;
    const BlendType dst = bBlendingEnabled ? blendDest : BlendType::Zero;
    const bool bAlphaBlend = src == BlendType::SrcAlpha && dst == BlendType::InvSrcAlpha;
    const bool bReplace = src == BlendType::One && dst == BlendType::Zero;
    const bool bOpaqueOut = bOpaque && bWhite && tint[3] == 1.0f;
    const bool bCoversTarget = rect.x0 == 0 && rect.y0 == 0 && rect.x1 == int(target->Width()) &&
                               rect.y1 == int(target->Height());
    // When the whole target is overwritten with opaque pixels, a pending clear would be wasted
    // work. It is dropped before Raw asks for the pixels.
    if (bCoversTarget && bOpaqueOut && (bAlphaBlend || bReplace))
        target->DiscardClear();
    // The scratch image is shared between draws, so it is set to a plain copy, texel for pixel,
    // before it serves as a source.
    pixman_image_set_transform(scratch, nullptr);
    pixman_image_set_filter(scratch, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(scratch, PIXMAN_REPEAT_NONE);
    if (bOpaqueOut && (bAlphaBlend || bReplace)) {
        pixman_image_composite32(PIXMAN_OP_SRC, scratch, nullptr, target->Raw(), 0, 0, 0, 0,
                                 rect.x0, rect.y0, rect.Width(), rect.Height());
        return;
    }
    if (bAlphaBlend && bWhite) {
        pixman_image_t* mask = tint[3] == 1.0f ? nullptr : AlphaMask().Set(UnitByte(tint[3]) << 24);
        pixman_image_composite32(PIXMAN_OP_OVER, scratch, mask, target->Raw(), 0, 0, 0, 0, rect.x0,
                                 rect.y0, rect.Width(), rect.Height());
        return;
    }
    // Any other tint or blend: the tint on the premultiplied pixels, then the blend equation.
    for (int y = 0; y < rect.Height(); ++y) {
        uint8_t* row = pixels + size_t(y) * pitch;
        for (int x = 0; x < rect.Width(); ++x) {
            uint8_t* p = row + x * 4;
            const float a = tint[3];
            // Memory order is blue, green, red, alpha, while tint runs from red, so the indices
            // cross. The colour takes the tint's alpha too and so stays premultiplied.
            p[0] = uint8_t(UnitByte(p[0] / 255.0f * tint[2] * a));
            p[1] = uint8_t(UnitByte(p[1] / 255.0f * tint[1] * a));
            p[2] = uint8_t(UnitByte(p[2] / 255.0f * tint[0] * a));
            p[3] = uint8_t(UnitByte(p[3] / 255.0f * a));
        }
    }
    BlendScratch(pixels, pitch, rect, true);
}

// Tries the ways from cheapest to dearest: a remembered copy, a plain replace, an alpha blend with
// kept samples, a fade in two passes, and last the blend equation per pixel. ColorKey branches off
// early, as its kernel applies tint and alpha itself.
void CPUSystem::DrawTextured(CPUTexture* texture, const Quad& quad, const PixelRect& rect,
                             PixelKernel kernel) {
    CPUTexture* target = Target();
    // A frame that is still only a remembered copy of the screen is the screen's colour with
    // alpha 255, which is what the screen's opaque view samples: drawing the frame (the
    // preview does, every frame) reads the screen, and the copy is never made.
    bool bScreenItself = false;
    if (CPUTexture* screen = texture->UntouchedCopyOf(); screen && screen != target) {
        texture = screen;
        bScreenItself = true;
    }
    float tint[4];
    Tint(tint);
    const bool bWhite = tint[0] == 1.0f && tint[1] == 1.0f && tint[2] == 1.0f;
    const bool bOpaqueTint = bWhite && tint[3] == 1.0f;
    const BlendType src = bBlendingEnabled ? blendSrc : BlendType::One;
    const BlendType dst = bBlendingEnabled ? blendDest : BlendType::Zero;
    const bool bAlphaBlend = src == BlendType::SrcAlpha && dst == BlendType::InvSrcAlpha;
    const bool bReplace = src == BlendType::One && dst == BlendType::Zero;
    const bool bFade = src == BlendType::Factor && dst == BlendType::InvFactor;
    const bool bOpaqueSource =
        bScreenItself || kernel != PixelKernel::DrawTexture || texture->IgnoresAlpha();

    auto composite = [&](pixman_op_t op, pixman_image_t* source, pixman_image_t* mask) {
        pixman_image_composite32(op, source, mask, target->RawForRows(rect.y0, rect.y1), rect.x0,
                                 rect.y0, 0, 0, rect.x0, rect.y0, rect.Width(), rect.Height());
    };

    if (kernel == PixelKernel::ColorKey) {
        uint32_t pitch = 0;
        pixman_image_t* scratch = nullptr;
        uint8_t* pixels = Scratch(rect, pitch, &scratch);
        pixman_image_t* source = texture->Opaque();
        SetSampling(source, quad, texture->Width(), texture->Height());
        pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, scratch, rect.x0, rect.y0, 0, 0, 0,
                                 0, rect.Width(), rect.Height());
        ColorKeyParams params;
        float key[4] = {0, 1, 0, 1};
        curPixelShader->ReadFloats(curPixelShader->hKeyColor, key, 4);
        params.keyR = key[0];
        params.keyG = key[1];
        params.keyB = key[2];
        curPixelShader->ReadFloats(curPixelShader->hSimilarity, &params.similarity, 1);
        curPixelShader->ReadFloats(curPixelShader->hBlend, &params.blend, 1);
        std::copy(tint, tint + 4, params.tint);
        for (int y = 0; y < rect.Height(); ++y) {
            uint8_t* row = pixels + size_t(y) * pitch;
            // Worked in place, after scaling, on the pixels that will be shown. What comes out is
            // premultiplied and already tinted, so the blend below takes no mask.
            ColorKeyRow(row, row, rect.Width(), params, kernelPath);
        }
        if (bAlphaBlend) {
            pixman_image_set_transform(scratch, nullptr);
            pixman_image_set_filter(scratch, PIXMAN_FILTER_NEAREST, nullptr, 0);
            pixman_image_set_repeat(scratch, PIXMAN_REPEAT_NONE);
            pixman_image_composite32(PIXMAN_OP_OVER, scratch, nullptr,
                                     target->RawForRows(rect.y0, rect.y1), 0, 0, 0, 0, rect.x0,
                                     rect.y0, rect.Width(), rect.Height());
        } else {
            const float white[4] = {1, 1, 1, 1};
            (void)white;
            BlendScratch(pixels, pitch, rect, true);
        }
        return;
    }

    const bool bCoversTarget = rect.x0 == 0 && rect.y0 == 0 && rect.x1 == int(target->Width()) &&
                               rect.y1 == int(target->Height());
    // The pending clear can go only if no old pixel shows through. A texture drawn onto itself
    // still needs its own content.
    if (bCoversTarget && texture != target &&
        ((bReplace && bOpaqueTint) || (bAlphaBlend && bOpaqueSource && bOpaqueTint)))
        target->DiscardClear();
    // The opaque view of a texture of the target's size, texel for pixel, replacing every
    // pixel: the bytes are the texture's with alpha 255 whatever the sampling, so the copy
    // can wait for someone who needs it.
    const bool bTexelForPixel = texture->Width() == target->Width() &&
                                texture->Height() == target->Height() && quad.x0 == 0.0f &&
                                quad.y0 == 0.0f && quad.x1 == float(target->Width()) &&
                                quad.y1 == float(target->Height()) && quad.u0 == 0.0f &&
                                quad.v0 == 0.0f && quad.u1 == 1.0f && quad.v1 == 1.0f;
    // Covering the target is not enough here: a cropped, scaled or mirrored quad can cover it too,
    // which is why corners and texture coordinates are compared exactly.
    if (bCoversTarget && texture != target && bOpaqueSource && bOpaqueTint && bTexelForPixel &&
        (bReplace || bAlphaBlend)) {
        target->RememberCopyOf(texture);
        return;
    }
    if (bReplace) {
        pixman_image_t* source = bOpaqueSource ? texture->Opaque() : texture->Raw();
        SetSampling(source, quad, texture->Width(), texture->Height());
        pixman_image_t* mask = nullptr;
        if (!bOpaqueTint) {
            float t[4] = {tint[0], tint[1], tint[2], tint[3]};
            // Without blending, the tint multiplies the four channels as they are, so the mask
            // carries a straight colour, one byte a channel.
            mask = ColorMask().Set(PackStraight(t));
        }
        composite(PIXMAN_OP_SRC, source, mask);
        return;
    }
    if (bAlphaBlend && bWhite) {
        // OVER adds the source colour unscaled, so alpha must be multiplied into it before. The
        // view number, 1 or 2, keeps the two kinds apart in the cache.
        pixman_image_t* source = bOpaqueSource ? texture->Opaque() : texture->Premultiplied();
        const Sampling sampling = SetSampling(source, quad, texture->Width(), texture->Height());
        pixman_image_t* mask = tint[3] == 1.0f ? nullptr : AlphaMask().Set(UnitByte(tint[3]) << 24);
        if (pixman_image_t* sampled = Sampled(texture, source, bOpaqueSource ? 1 : 2, sampling,
                                              UnitByte(tint[3]), mask, rect)) {
            // In bands, so the screen rows a remembered frame makes for the draw are still in
            // the cache when the blend reads them back.
            constexpr int kBand = 32;
            // A rectangle from row 10 to 100 goes as 10-42, 42-74 and 74-100. The kept image
            // starts at its own row 0, so its source row is y - rect.y0.
            for (int y = rect.y0; y < rect.y1; y += kBand) {
                const int end = std::min(y + kBand, rect.y1);
                pixman_image_composite32(PIXMAN_OP_OVER, sampled, nullptr,
                                         target->RawForRows(y, end), 0, y - rect.y0, 0, 0, rect.x0,
                                         y, rect.Width(), end - y);
            }
            return;
        }
        composite(PIXMAN_OP_OVER, source, mask);
        return;
    }
    if (bFade && bWhite) {
        // dst x (1 - f) + src x f, in two pixman passes.
        const uint32_t f = UnitByte(blendFactor);
        // OUT_REVERSE multiplies the target by 1 - f. With a factor of 0.25, f is 64: a target
        // byte of 200 falls to 150, and the second pass adds a source byte of 100 as 25, making
        // 175. Dimming must come first, or the added part would be dimmed too.
        pixman_image_composite32(PIXMAN_OP_OUT_REVERSE, AlphaMask().Set(f << 24), nullptr,
                                 target->RawForRows(rect.y0, rect.y1), 0, 0, 0, 0, rect.x0, rect.y0,
                                 rect.Width(), rect.Height());
        pixman_image_t* source = bOpaqueSource ? texture->Opaque() : texture->Raw();
        SetSampling(source, quad, texture->Width(), texture->Height());
        composite(PIXMAN_OP_ADD, source, AlphaMask().Set(f << 24));
        return;
    }
    // Any other blend or tint: sample, then the blend equation pixel by pixel.
    uint32_t pitch = 0;
    pixman_image_t* scratch = nullptr;
    uint8_t* pixels = Scratch(rect, pitch, &scratch);
    pixman_image_t* source = bOpaqueSource ? texture->Opaque() : texture->Raw();
    SetSampling(source, quad, texture->Width(), texture->Height());
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, scratch, rect.x0, rect.y0, 0, 0, 0, 0,
                             rect.Width(), rect.Height());
    for (int y = 0; y < rect.Height(); ++y) {
        uint8_t* row = pixels + size_t(y) * pitch;
        for (int x = 0; x < rect.Width(); ++x) {
            uint8_t* p = row + x * 4;
            p[0] = uint8_t(UnitByte(p[0] / 255.0f * tint[2]));
            p[1] = uint8_t(UnitByte(p[1] / 255.0f * tint[1]));
            p[2] = uint8_t(UnitByte(p[2] / 255.0f * tint[0]));
            p[3] = uint8_t(UnitByte(p[3] / 255.0f * tint[3]));
        }
    }
    BlendScratch(pixels, pitch, rect, false);
}

// The slow way, for blends that have no pixman operator here. Scratch pixels are turned into
// straight colour, weighted with the target's and written back as four bytes. The rectangle's
// corner applies to the target, while the scratch picture starts at its own 0, 0.
void CPUSystem::BlendScratch(const uint8_t* pixels, uint32_t pitch, const PixelRect& rect,
                             bool bPremultiplied) {
    CPUTexture* target = Target();
    const BlendType src = bBlendingEnabled ? blendSrc : BlendType::One;
    const BlendType dst = bBlendingEnabled ? blendDest : BlendType::Zero;
    for (int y = 0; y < rect.Height(); ++y) {
        const uint8_t* srow = pixels + size_t(y) * pitch;
        uint8_t* drow = target->Pixels() + size_t(rect.y0 + y) * target->Pitch() + rect.x0 * 4;
        for (int x = 0; x < rect.Width(); ++x) {
            const uint8_t* sp = srow + x * 4;
            uint8_t* dp = drow + x * 4;
            float s[4] = {sp[2] / 255.0f, sp[1] / 255.0f, sp[0] / 255.0f, sp[3] / 255.0f};
            // Divides the alpha back out, 64 under an alpha of 128 giving 0.5. The min holds
            // rounding excess at 1, and an alpha of 0 is passed over to avoid the division.
            if (bPremultiplied && s[3] > 0.0f)
                for (int c = 0; c < 3; ++c)
                    s[c] = std::min(1.0f, s[c] / s[3]);
            const float d[4] = {dp[2] / 255.0f, dp[1] / 255.0f, dp[0] / 255.0f, dp[3] / 255.0f};
            float o[4];
            // With SrcAlpha and InvSrcAlpha, a source of 0.8 at alpha 0.25 over 0.4 gives 0.2 +
            // 0.3 = 0.5. Sums above 1 are clamped by PackStraight.
            for (int c = 0; c < 3; ++c)
                o[c] = s[c] * BlendWeight(src, s, d, c, blendFactor) +
                       d[c] * BlendWeight(dst, s, d, c, blendFactor);
            // The weights act on colour alone; the target takes the source's alpha.
            o[3] = s[3];
            const uint32_t packed = PackStraight(o);
            std::memcpy(dp, &packed, 4);
        }
    }
}

void CPUSystem::FillSolid(const PixelRect& rect) {
    CPUTexture* target = Target();
    float color[4] = {1, 1, 1, 1};
    curPixelShader->ReadFloats(curPixelShader->hColor, color, 4);
    const BlendType src = bBlendingEnabled ? blendSrc : BlendType::One;
    const BlendType dst = bBlendingEnabled ? blendDest : BlendType::Zero;
    pixman_op_t op;
    uint32_t pixel;
    // A replace stores the colour as it is given, while OVER wants it premultiplied; hence the two
    // ways of packing.
    if (src == BlendType::One && dst == BlendType::Zero) {
        op = PIXMAN_OP_SRC;
        pixel = PackStraight(color);
    } else if (src == BlendType::SrcAlpha && dst == BlendType::InvSrcAlpha) {
        op = PIXMAN_OP_OVER;
        pixel = PackPremultiplied(color);
    } else {
        // Other blends need the target's pixels in the equation, so the colour is spread over the
        // scratch picture and blended from there.
        uint32_t pitch = 0;
        uint8_t* pixels = Scratch(rect, pitch, nullptr);
        const uint32_t straight = PackStraight(color);
        for (int y = 0; y < rect.Height(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * pitch);
            std::fill(row, row + rect.Width(), straight);
        }
        BlendScratch(pixels, pitch, rect, false);
        target->Touch();
        return;
    }
    pixman_image_composite32(op, SolidSource().Set(pixel), nullptr, target->Raw(), 0, 0, 0, 0,
                             rect.x0, rect.y0, rect.Width(), rect.Height());
    target->Touch();
}

void CPUSystem::DrawLine(float ax, float ay, float bx, float by) {
    if (!curPixelShader || curPixelShader->kernel != PixelKernel::Solid) {
        if (warned.insert("texturedline").second)
            AppWarning("CPUSystem::Draw: lines are drawn with the solid shader only");
        return;
    }
    // One pixel wide, the last pixel left out (as a line strip's joints are drawn once).
    auto snap = [](float v) { return std::round(v * 256.0f) / 256.0f; };
    // Snapping comes before the floor below: a row of 19.99999 becomes 20 and not 19.
    ax = snap(ax);
    ay = snap(ay);
    bx = snap(bx);
    by = snap(by);
    PixelRect rect;
    // A line is drawn as a strip one pixel thick along its longer axis, at the middle of the
    // other: from 0,0 to 10,4 it fills columns 0 to 9 of row 2. Equal lengths count as level.
    if (std::fabs(ay - by) <= std::fabs(ax - bx)) {
        const float y = (ay + by) * 0.5f;
        rect = Covered(std::min(ax, bx), std::floor(y), std::max(ax, bx), std::floor(y) + 1.0f);
    } else {
        const float x = (ax + bx) * 0.5f;
        rect = Covered(std::floor(x), std::min(ay, by), std::floor(x) + 1.0f, std::max(ay, by));
    }
    if (!rect.Empty())
        FillSolid(rect);
}

// Three ways lead from the source to the target: the kernels straight into it, the kernels by way
// of the scratch picture, and the shader's arithmetic for mappings that scale or shift. The last
// two end in a fade or in BlendScratch.
void CPUSystem::DrawConversion(CPUTexture* texture, const Quad& quad, const PixelRect& rect) {
    CPUTexture* target = Target();
    const BlendType src = bBlendingEnabled ? blendSrc : BlendType::One;
    const BlendType dst = bBlendingEnabled ? blendDest : BlendType::Zero;
    const bool bReplace = src == BlendType::One && dst == BlendType::Zero;
    const Downscale factor = curPixelShader->downscale;
    const ConvertSource source{texture->Pixels(), int(texture->Pitch()), int(texture->Width()),
                               int(texture->Height())};
    // The video loop draws with texture coordinates equal to the target pixels, so output
    // pixel X reads the base area of pixel X: the kernels' own rows.
    const bool bIdentity =
        quad.u0 == quad.x0 && quad.u1 == quad.x1 && quad.v0 == quad.y0 && quad.v1 == quad.y1;
    // ConvertRowsPacked is given no left edge and no blend, so a rectangle starting further right,
    // or another blend, has to take the scratch route.
    if (bIdentity && bReplace && rect.x0 == 0) {
        if (rect.y0 == 0 && rect.x1 == int(target->Width()) && rect.y1 == int(target->Height()))
            target->DiscardClear();
        ConvertRowsPacked(source, factor, rect.x1, rect.y0, rect.y1, target->Pixels(),
                          int(target->Pitch()), convertScratch, kernelPath);
        return;
    }
    uint32_t pitch = 0;
    pixman_image_t* scratch = nullptr;
    uint8_t* pixels = Scratch(rect, pitch, &scratch);
    if (bIdentity) {
        // Whole rows from column 0, of which the rectangle's part is kept.
        for (int y = rect.y0; y < rect.y1; ++y) {
            const int w = rect.x1;
            ConvertScratch& cs = convertScratch;
            cs.Reserve(source.width, w);
            // Each plane gets the width rounded up to 16, so 850 becomes 864. The pointers are
            // taken after Reserve, which has to make the room first.
            const size_t padded = (size_t(w) + 15) & ~size_t(15);
            uint8_t* py = cs.ycc;
            uint8_t* pcb = py + padded;
            uint8_t* pcr = pcb + padded;
            ConvertRowYCC(source, factor, y, w, py, pcb, pcr, cs, kernelPath);
            uint8_t* row = pixels + size_t(y - rect.y0) * pitch;
            for (int x = rect.x0; x < rect.x1; ++x) {
                uint8_t* p = row + (x - rect.x0) * 4;
                // Cb goes where blue lies, Y in green and Cr in red. The planes are indexed by
                // target column, the scratch row from the rectangle's left edge.
                p[0] = pcb[x];
                p[1] = py[x];
                p[2] = pcr[x];
                p[3] = 255;
            }
        }
    } else {
        // Any other mapping: the shader's own arithmetic, pixel by pixel.
        const float f = float(factor.num) / float(factor.den);
        // The box may start inside a texel and so touch one more than its size rounded up: for 3/2
        // that is 2 + 1 = 3.
        const int taps = (factor.num + factor.den - 1) / factor.den + 1;
        for (int y = rect.y0; y < rect.y1; ++y)
            for (int x = rect.x0; x < rect.x1; ++x) {
                const float tx =
                    quad.u0 + (x + 0.5f - quad.x0) * (quad.u1 - quad.u0) / (quad.x1 - quad.x0);
                const float ty =
                    quad.v0 + (y + 0.5f - quad.y0) * (quad.v1 - quad.v0) / (quad.y1 - quad.y0);
                // Texture coordinates are in output pixels here, not 0..1. With a factor of 1.5, a
                // tx of 2.5 starts the box at texel 3.0 and ends it at 4.5.
                const float sx = (tx - 0.5f) * f, sy = (ty - 0.5f) * f;
                // The small addition keeps a start of 2.99999 from counting as texel 2.
                const int fx = int(std::floor(sx + 0.0001f)), fy = int(std::floor(sy + 0.0001f));
                float sum[3] = {0, 0, 0}, wsum = 0;
                for (int j = 0; j < taps; ++j) {
                    // The weight is the length of the texel that lies inside the box: for one from
                    // 3.0 to 4.5 it is 1 for texel 3, 0.5 for texel 4 and 0 for texel 5.
                    const float wy = std::max(0.0f, std::min(sy + f, float(fy + j) + 1.0f) -
                                                        std::max(sy, float(fy + j)));
                    // Beyond the edge the last texel is repeated and its weight still counts.
                    const int ry = std::clamp(fy + j, 0, source.height - 1);
                    for (int i = 0; i < taps; ++i) {
                        const float wx = std::max(0.0f, std::min(sx + f, float(fx + i) + 1.0f) -
                                                            std::max(sx, float(fx + i)));
                        const int rx = std::clamp(fx + i, 0, source.width - 1);
                        const uint8_t* t =
                            source.pixels + std::ptrdiff_t(ry) * source.pitch + rx * 4;
                        const float w = wx * wy;
                        sum[0] += t[2] / 255.0f * w;
                        sum[1] += t[1] / 255.0f * w;
                        sum[2] += t[0] / 255.0f * w;
                        wsum += w;
                    }
                }
                float rgb[3] = {0, 0, 0};
                if (wsum > 0)
                    for (int c = 0; c < 3; ++c)
                        rgb[c] = sum[c] / wsum;
                // These are the BT.709 luma weights; they add to 1, so grey keeps its value.
                const float luma = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
                uint8_t* p = pixels + size_t(y - rect.y0) * pitch + (x - rect.x0) * 4;
                // Video range: luma spans 16 to 235 and chroma 128 plus or minus 112. The divisors
                // are 1 - 0.0722 and 1 - 0.2126, the largest differences from luma, so pure blue
                // gives Cb 240 and white gives Y 235 with both chromas at 128.
                p[0] = uint8_t(UnitByte((128.0f + 112.0f * (rgb[2] - luma) / 0.9278f) / 255.0f));
                p[1] = uint8_t(UnitByte((16.0f + 219.0f * luma) / 255.0f));
                p[2] = uint8_t(UnitByte((128.0f + 112.0f * (rgb[0] - luma) / 0.7874f) / 255.0f));
                p[3] = 255;
            }
    }
    // The same two passes as a fade in DrawTextured, on bytes that now hold Y, Cb and Cr; the mix
    // is linear, so it works on them as on colour.
    if (src == BlendType::Factor && dst == BlendType::InvFactor) {
        const uint32_t f = UnitByte(blendFactor);
        pixman_image_composite32(PIXMAN_OP_OUT_REVERSE, AlphaMask().Set(f << 24), nullptr,
                                 target->RawForRows(rect.y0, rect.y1), 0, 0, 0, 0, rect.x0, rect.y0,
                                 rect.Width(), rect.Height());
        pixman_image_set_transform(scratch, nullptr);
        pixman_image_set_filter(scratch, PIXMAN_FILTER_NEAREST, nullptr, 0);
        pixman_image_set_repeat(scratch, PIXMAN_REPEAT_NONE);
        pixman_image_composite32(PIXMAN_OP_ADD, scratch, AlphaMask().Set(f << 24), target->Raw(), 0,
                                 0, 0, 0, rect.x0, rect.y0, rect.Width(), rect.Height());
        return;
    }
    BlendScratch(pixels, pitch, rect, false);
}

// Converts a frame straight into three planes, mixed with an older one during a transition. False
// comes back before a plane is written, so the caller can still go another way.
bool CPUSystem::ConvertTo420(Texture* frameTexture, Texture* fadeFrom, float fadeLevel,
                             Shader* conversionShader, uint32_t width, uint32_t height,
                             uint8_t* const planes[3], const int strides[3]) {
    auto* frame = static_cast<CPUTexture*>(frameTexture);
    auto* shader = static_cast<CPUShader*>(conversionShader);
    // Sides must be even, as 4:2:0 keeps one chroma sample for 2 x 2 pixels.
    if (!frame || !shader || shader->kernel != PixelKernel::ConvertYCbCr || width == 0 ||
        height == 0 || (width & 1) || (height & 1))
        return false;
    CPUTexture* source = frame;
    if (auto* old = static_cast<CPUTexture*>(fadeFrom)) {
        // old x (1 - level) + frame x level, as the two conversion draws of a transition.
        if (old->Width() != frame->Width() || old->Height() != frame->Height())
            return false;
        // The mixing frame is kept between calls and made anew when the size changes.
        if (!fadeFrame || fadeFrame->Width() != frame->Width() ||
            fadeFrame->Height() != frame->Height())
            fadeFrame = CPUTexture::Make(this, frame->Width(), frame->Height(), ColorFormat::BGRA,
                                         CPUTexture::Kind::RenderTarget, false);
        if (!fadeFrame)
            return false;
        const int w = int(frame->Width()), h = int(frame->Height());
        // Level 0 gives the old frame, level 1 the new one.
        const uint32_t f = UnitByte(fadeLevel);
        // Both may have been drawn as sprites (the preview): sample them as they are.
        for (pixman_image_t* image : {old->Raw(), frame->Raw()}) {
            pixman_image_set_transform(image, nullptr);
            pixman_image_set_filter(image, PIXMAN_FILTER_NEAREST, nullptr, 0);
            pixman_image_set_repeat(image, PIXMAN_REPEAT_NONE);
        }
        // Mixed in a frame of its own, so the pixels of both inputs stay as they are. The copy
        // comes first, then the dimming, then the addition; dimming last would darken the new
        // frame as well.
        pixman_image_composite32(PIXMAN_OP_SRC, old->Raw(), nullptr, fadeFrame->Raw(), 0, 0, 0, 0,
                                 0, 0, w, h);
        pixman_image_composite32(PIXMAN_OP_OUT_REVERSE, AlphaMask().Set(f << 24), nullptr,
                                 fadeFrame->Raw(), 0, 0, 0, 0, 0, 0, w, h);
        pixman_image_composite32(PIXMAN_OP_ADD, frame->Raw(), AlphaMask().Set(f << 24),
                                 fadeFrame->Raw(), 0, 0, 0, 0, 0, 0, w, h);
        source = fadeFrame.get();
    }
    // The planes remain the caller's and must have room for height rows of luma and half as many
    // of chroma at the given strides.
    YUVPlanes out;
    for (int k = 0; k < 3; ++k) {
        out.plane[k] = planes[k];
        out.stride[k] = strides[k];
    }
    // Colour is all the conversion reads: where the frame is only a remembered copy of the
    // screen it is read from the capture itself.
    ConvertRows420(source->ColourSource(), shader->downscale, int(width), 0, int(height), out,
                   convertScratch, kernelPath);
    return true;
}
