// The drawing interface every part of the program uses: the graphics system published in
// `GS`, and the textures, shaders, vertex buffers and sampler states it creates.
//
// Two implementations exist: D3D10System, OpenGL 3.3 core through EGL, created with
// CreateD3D10System() of graphics/gl/gl.h (the only headers that pull in GL are in there),
// and CPUSystem, pixman and native kernels, created with CreateCPUSystem() of
// graphics/cpu/cpu.h. Both give the same pictures (within rounding).
// Objects returned by the factory operations belong to the caller; the Load* operations
// and the current-binding getters never take or give ownership.
//
// Threads: the graphics system takes no locks. Its GL context is current on one thread at
// a time: the thread that created the system holds it until it calls ReleaseCurrent(); a
// thread that wants to draw (the video thread) calls MakeCurrent() first and
// ReleaseCurrent() when done. Callers serialise every use (the scene lock).
//
// Coordinates: pixel positions grow right and down from the top-left corner, in a render
// target as in the preview window. Ortho(0, w, h, 0, ...) is the projection for that.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/list.h"
#include "base/strings.h"
#include "base/vector_math.h"

class Texture;
class Shader;
class VertexBuffer;
class SamplerState;
class ReadbackBuffer;
struct ShaderParam;

//------------------------------------------------------------------------------------------
// Enumerations

enum class DrawMode : uint32_t {
    Points = 0,
    Lines = 1,
    LineStrip = 2,
    Triangles = 3,
    TriangleStrip = 4,
};

enum class BlendType : uint32_t {
    Zero = 0,
    One = 1,
    SrcColor = 2,
    InvSrcColor = 3,
    SrcAlpha = 4,
    InvSrcAlpha = 5,
    DstColor = 6,
    InvDstColor = 7,
    DstAlpha = 8,
    InvDstAlpha = 9,
    Factor = 10,
    InvFactor = 11,
};

// Texture formats.
enum class ColorFormat : uint32_t {
    Unknown = 0,
    Alpha = 1,
    Grayscale = 2,
    RGB = 3,
    RGBA = 4,
    BGR = 5,
    BGRA = 6,
    RGBA16F = 7,
    RGBA32F = 8,
    B5G5R5A1 = 9,
    B5G6R5 = 10,
    R10G10B10A2 = 11,
    DXT1 = 12,
    DXT3 = 13,
    DXT5 = 14,
};

// Pixel layout of client data handed to Texture::SetImage.
enum class GSImageFormat : uint32_t {
    A8 = 0,
    L8 = 1,
    RGB = 2, // 3 bytes per pixel
    RGBX = 3,
    RGBA = 4,
    RGBA16F = 5,
    RGBA32F = 6,
    BGR = 7, // 3 bytes per pixel
    BGRX = 8,
    BGRA = 9,
};

enum class FilterType : uint32_t {
    Linear = 0,
    Point = 1,
    Anisotropic = 2,
    MinMagPointMipLinear = 3,
    MinPointMagLinearMipPoint = 4,
    MinPointMagMipLinear = 5,
    MinLinearMagMipPoint = 6,
    MinLinearMagPointMipLinear = 7,
    MinMagLinearMipPoint = 8,
};

enum class AddressMode : uint32_t {
    Clamp = 0,
    Wrap = 1,
    Mirror = 2,
    Border = 3,
    MirrorOnce = 4,
};

// Xlib defines Bool as a macro; keep this header usable after <X11/Xlib.h>.
#pragma push_macro("Bool")
#undef Bool
enum class ShaderParameterType : uint32_t {
    Unknown = 0,
    Bool = 1,
    Float = 2,
    Int = 3,
    Vector2 = 5,
    Vector3 = 6,
    Vector4 = 7,
    Matrix3x3 = 8,
    Matrix4x4 = 9,
    Texture = 10,
};
#pragma pop_macro("Bool")

//------------------------------------------------------------------------------------------
// Records

struct SamplerInfo {
    FilterType filter = FilterType::Linear;
    AddressMode addressU = AddressMode::Clamp;
    AddressMode addressV = AddressMode::Clamp;
    AddressMode addressW = AddressMode::Clamp;
    uint32_t maxAnisotropy = 16;
    Vect4 borderColor;
};

// What an image file holds, without loading it.
struct TextureInfo {
    ColorFormat type = ColorFormat::Unknown;
    uint32_t width = 0, height = 0;
};

using UVCoordList = List<Vect2>;

// Vertex data for CreateVertexBuffer. The vertex count is the number of positions; every
// non-empty list holds one entry per vertex.
struct VBData {
    List<Vect> VertList;
    List<Vect> NormalList;
    List<uint32_t> ColorList; // 0xAARRGGBB
    List<Vect> TangentList;
    List<UVCoordList> UVList;
};

// The CPU pixel surface of a "GDI" texture, valid between GetDC and ReleaseDC. Pixels are
// 32-bit BGRA in memory (0xAARRGGBB as a native little-endian word, premultiplied alpha
// when drawn by Cairo), rows top to bottom, `pitch` bytes apart: the layout of a Cairo
// CAIRO_FORMAT_ARGB32 image surface, so one can be made directly on `data`.
struct GDISurface {
    uint8_t* data = nullptr;
    uint32_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // When the pixels are a System V shared-memory segment (rows of exactly width x 4
    // bytes), its id and a number no other segment of this process has had: an X server can
    // then write a capture straight into them. -1 otherwise.
    int shmId = -1;
    uint64_t shmSerial = 0;
};

// Parameter handle of a shader: points into the shader's own table; null for a missing one.
using ShaderParamHandle = ShaderParam*;

struct ShaderParameterInfo {
    ShaderParameterType type = ShaderParameterType::Unknown;
    String name;
};

// Scissor rectangle in pixels from the top-left corner of the current target.
struct GSRect {
    int32_t x = 0, y = 0, cx = 0, cy = 0;
};

// Where the graphics system draws its preview. `window` 0 means headless (no window
// surface; only render targets are drawable and Present does nothing).
struct GraphicsWindowInfo {
    uint64_t window = 0;            // X11 Window id of the preview
    std::string display;            // X display name; empty: $DISPLAY
    uint32_t width = 0, height = 0; // render-frame size at creation
};

//------------------------------------------------------------------------------------------
// Resources

class Texture {
public:
    virtual ~Texture() = default;
    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    virtual bool HasAlpha() const = 0;
    virtual void SetImage(const void* data, GSImageFormat imageFormat, uint32_t pitch) = 0;
    // CPU write access to the whole texture; the contents are discarded. Unmap uploads.
    virtual bool Map(uint8_t*& data, uint32_t& pitch) = 0;
    virtual void Unmap() = 0;
    virtual ColorFormat GetFormat() const = 0;
    virtual bool GetDC(GDISurface& surface) = 0;
    virtual void ReleaseDC() = 0;
    // A GDI texture's whole picture from 32-bit BGRx/BGRA rows `pitch` bytes apart, in one
    // upload from the caller's memory (no copy through the DC's surface, which keeps what it
    // had). False, changing nothing, for another kind of texture or while a DC is out.
    virtual bool UploadGDIImage(const uint8_t* bgra, uint32_t pitch) = 0;
    // Keyed-mutex sync of shared textures; -1 for a texture without one.
    virtual int AcquireSync(uint32_t key, uint32_t timeoutMs) = 0;
    virtual void ReleaseSync(uint32_t key) = 0;

    Vect2 Size() const { return Vect2(float(Width()), float(Height())); }
};

class SamplerState {
public:
    virtual ~SamplerState() = default;
    const SamplerInfo& GetSamplerInfo() const { return info; }

protected:
    SamplerInfo info;
};

class VertexBuffer {
public:
    virtual ~VertexBuffer() = default;
    // Uploads the current lists of a dynamic buffer.
    virtual void FlushBuffers() = 0;
    // The lists of a dynamic buffer (change values, never the vertex count); null if static.
    virtual VBData* GetData() = 0;
};

class Shader {
public:
    virtual ~Shader() = default;
    virtual int GetShaderType() const = 0; // 0 vertex, 1 pixel
    virtual int NumParams() const = 0;
    virtual ShaderParamHandle GetParameter(uint32_t index) const = 0;
    virtual ShaderParamHandle GetParameterByName(const char* name) const = 0;
    virtual void GetParameterInfo(ShaderParamHandle param, ShaderParameterInfo& info) const = 0;

    virtual void SetBool(ShaderParamHandle param, bool value) = 0;
    virtual void SetFloat(ShaderParamHandle param, float value) = 0;
    virtual void SetInt(ShaderParamHandle param, int value) = 0;
    virtual void SetMatrix(ShaderParamHandle param, const float* matrix) = 0; // 16 floats
    virtual void SetVector(ShaderParamHandle param, const Vect& value) = 0;   // 3 floats
    virtual void SetVector2(ShaderParamHandle param, const Vect2& value) = 0;
    virtual void SetVector4(ShaderParamHandle param, const Vect4& value) = 0;
    virtual void SetTexture(ShaderParamHandle param, Texture* texture) = 0;
    virtual void SetValue(ShaderParamHandle param, const void* data, size_t size) = 0;
    virtual void InitializeDefaults() = 0;

    // The "ViewProj" parameter (vertex shaders), or null.
    ShaderParamHandle GetViewProj() const { return hViewProj; }
    // Sets a Vector4 parameter from a packed 0xAARRGGBB colour.
    void SetColor(ShaderParamHandle param, uint32_t color) {
        SetVector4(param, Vect4::MakeFromRGBA(color));
    }
    void SetColor(ShaderParamHandle param, const Vect4& color) { SetVector4(param, color); }

protected:
    ShaderParamHandle hViewProj = nullptr;
};

// CPU read-back of a render target for the video loop, standing in for a staging copy
// texture: CopyFrom starts the copy of a frame, Map (normally one frame later, on the
// other buffer of a pair) gives its BGRA rows, top row first.
class ReadbackBuffer {
public:
    virtual ~ReadbackBuffer() = default;
    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    // The source must be a render target of the same size.
    virtual bool CopyFrom(Texture* renderTarget) = 0;
    virtual bool Map(const uint8_t*& data, uint32_t& pitch) = 0;
    virtual void Unmap() = 0;
};

//------------------------------------------------------------------------------------------
// The graphics system

class GraphicsSystem {
public:
    GraphicsSystem();

    // Virtual operations in the order of the original interface table.
    virtual void ResizeView() = 0;
    virtual void UnloadAllData() = 0;
    virtual ~GraphicsSystem();
    virtual void* GetDevice() = 0; // the EGLContext
    // Sets up the matrix stack; implementations end by calling it. CreateD3D10System has
    // already run it.
    virtual void Init();

    virtual std::unique_ptr<Texture> CreateTextureFromSharedHandle(uint32_t width, uint32_t height,
                                                                   ColorFormat colorFormat,
                                                                   intptr_t handle) = 0;
    virtual std::unique_ptr<Texture> CreateTexture(uint32_t width, uint32_t height,
                                                   ColorFormat colorFormat, const void* data,
                                                   bool bGenMipMaps, bool bStatic) = 0;
    virtual std::unique_ptr<Texture> CreateTextureFromFile(const char* file,
                                                           bool bBuildMipMaps) = 0;
    virtual std::unique_ptr<Texture> CreateRenderTarget(uint32_t width, uint32_t height,
                                                        ColorFormat colorFormat,
                                                        bool bGenMipMaps) = 0;
    virtual std::unique_ptr<Texture> CreateGDITexture(uint32_t width, uint32_t height) = 0;
    virtual bool GetTextureFileInfo(const char* file, TextureInfo& info) = 0;
    virtual std::unique_ptr<SamplerState> CreateSamplerState(const SamplerInfo& info) = 0;
    virtual std::unique_ptr<Shader> CreateVertexShader(const char* lpShader,
                                                       const char* lpFileName) = 0;
    virtual std::unique_ptr<Shader> CreatePixelShader(const char* lpShader,
                                                      const char* lpFileName) = 0;
    virtual std::unique_ptr<VertexBuffer> CreateVertexBuffer(std::unique_ptr<VBData> vbData,
                                                             bool bStatic = true) = 0;

    virtual void LoadVertexBuffer(VertexBuffer* vb) = 0;
    virtual void LoadTexture(Texture* texture, uint32_t idTexture = 0) = 0;
    virtual void LoadSamplerState(SamplerState* sampler, uint32_t idSampler = 0) = 0;
    virtual void LoadVertexShader(Shader* vShader) = 0;
    virtual void LoadPixelShader(Shader* pShader) = 0;
    virtual Shader* GetCurrentPixelShader() = 0;
    virtual Shader* GetCurrentVertexShader() = 0;
    virtual void SetRenderTarget(Texture* texture) = 0;
    virtual void Draw(DrawMode drawMode, uint32_t startVert = 0, uint32_t nVerts = 0) = 0;

    virtual void EnableBlending(bool bEnable) = 0;
    virtual void BlendFunction(BlendType srcFactor, BlendType destFactor, float fFactor = 1.0f) = 0;
    virtual void ClearColorBuffer(uint32_t color = 0xFF000000) = 0;

    virtual void DrawSpriteEx(Texture* texture, uint32_t color, float x, float y, float x2,
                              float y2, float u, float v, float u2, float v2) = 0;
    virtual void DrawBox(const Vect2& upperLeft, const Vect2& size) = 0;

    virtual void Ortho(float left, float right, float top, float bottom, float znear,
                       float zfar) = 0;
    virtual void Frustum(float left, float right, float top, float bottom, float znear,
                         float zfar) = 0;
    virtual void SetViewport(float x, float y, float width, float height) = 0;
    virtual void SetScissorRect(const GSRect* pRect = nullptr) = 0;
    virtual void ResetViewMatrix() = 0;

    // Additions of this platform, after the original table.

    // Shows the back buffer in the preview window (no vertical sync). Headless: nothing.
    virtual void Present() = 0;
    // Copies a whole texture into another of the same size (e.g. the last frame of a scene
    // into the transition texture); false when the sizes differ or the source is unreadable.
    virtual bool CopyTexture(Texture* dest, Texture* src) = 0;
    virtual std::unique_ptr<ReadbackBuffer> CreateReadbackBuffer(uint32_t width,
                                                                 uint32_t height) = 0;
    // Current size of the preview window's surface (0, 0 when headless).
    virtual void GetViewSize(uint32_t& width, uint32_t& height) = 0;
    // Binds the GL context to the calling thread / lets it go (see the top of this file).
    virtual bool MakeCurrent() = 0;
    virtual void ReleaseCurrent() = 0;
    // The conversion of a composed frame for the encoder in one step, for renderers whose
    // targets are memory: what drawing `frame` through `conversionShader` (DrawYUVTexture
    // or a DownscaleYUV shader) into a width x height target, reading it back and making
    // 4:2:0 planes of it gives, written straight into the planes (Y, Cb, Cr). With
    // `fadeFrom`, the frame is first cross-faded over it by `fadeLevel` (the transition).
    // False, with nothing written, where the renderer has no such path (GL): the caller
    // then draws the conversion pass and reads it back.
    virtual bool ConvertTo420(Texture* /*frame*/, Texture* /*fadeFrom*/, float /*fadeLevel*/,
                              Shader* /*conversionShader*/, uint32_t /*width*/, uint32_t /*height*/,
                              uint8_t* const /*planes*/[3], const int /*strides*/[3]) {
        return false;
    }
    // Whether ConvertTo420 works here (asked once per session).
    virtual bool CanConvertTo420() const { return false; }

    // Non-virtual helpers.

    // From (x, y) to (x2, y2); x2/y2 left at -998 draw the texture at its own size.
    void DrawSprite(Texture* texture, uint32_t color, float x, float y, float x2 = -998.0f,
                    float y2 = -998.0f);
    // Read the file (relative names are looked up as shipped data, e.g. "shaders/X") and
    // create the shader from its text; null with a warning when the file cannot be read.
    std::unique_ptr<Shader> CreateVertexShaderFromFile(const char* lpFileName);
    std::unique_ptr<Shader> CreatePixelShaderFromFile(const char* lpFileName);

    // Matrix stack: the top entry is the view matrix; every change applies it at once
    // (ResetViewMatrix). Matrices are row-major for row vectors (see base/vector_math.h).
    void MatrixPush();
    void MatrixPop();
    void MatrixSet(const Matrix& matrix);
    void MatrixGet(Matrix& matrix) const;
    const Matrix& MatrixGet() const;
    void MatrixIdentity();
    void MatrixMultiply(const Matrix& matrix); // top = matrix * top
    void MatrixTranslate(float x, float y, float z = 0.0f);
    void MatrixScale(float x, float y, float z = 1.0f);
    void MatrixRotate(float angleRadians); // about the z axis

    GraphicsSystem(const GraphicsSystem&) = delete;
    GraphicsSystem& operator=(const GraphicsSystem&) = delete;

protected:
    List<Matrix> MatrixStack;
};

// The program's one graphics system while a session runs (null otherwise).
extern GraphicsSystem* GS;
