#include "graphics/cpu/cpu_texture.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "graphics/cpu/cpu_system.h"

namespace {

constexpr uint32_t kMaxSide = 16384;

uint32_t RowPitch(uint32_t width) {
    return (width * 4 + 63) & ~63u;
}

// Bytes per pixel of a format's client layout; 0 for layouts this renderer does not take.
uint32_t ClientBytes(ColorFormat format) {
    switch (format) {
    case ColorFormat::Alpha:
    case ColorFormat::Grayscale:
        return 1;
    case ColorFormat::RGB:
    case ColorFormat::RGBA:
    case ColorFormat::BGR:
    case ColorFormat::BGRA:
        return 4;
    case ColorFormat::RGBA16F:
        return 8;
    case ColorFormat::RGBA32F:
        return 16;
    default:
        return 0;
    }
}

float HalfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h >> 15) << 31;
    const int exponent = (h >> 10) & 0x1F;
    const uint32_t mantissa = h & 0x3FF;
    float value;
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(float(mantissa | 0x400), exponent - 25);
    return sign ? -value : value;
}

uint8_t UnitToByte(float v) {
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    return uint8_t(v * 255.0f + 0.5f);
}

// One client row in the format's layout to BGRA bytes as the GL renderer samples them.
void ConvertRow(ColorFormat format, const uint8_t* src, uint8_t* dst, uint32_t width) {
    switch (format) {
    case ColorFormat::Alpha:
        for (uint32_t x = 0; x < width; ++x) {
            dst[x * 4 + 0] = dst[x * 4 + 1] = dst[x * 4 + 2] = 0;
            dst[x * 4 + 3] = src[x];
        }
        break;
    case ColorFormat::Grayscale: // one red channel, as an R8 texture samples
        for (uint32_t x = 0; x < width; ++x) {
            dst[x * 4 + 0] = dst[x * 4 + 1] = 0;
            dst[x * 4 + 2] = src[x];
            dst[x * 4 + 3] = 255;
        }
        break;
    case ColorFormat::RGB:
    case ColorFormat::RGBA:
        for (uint32_t x = 0; x < width; ++x) {
            dst[x * 4 + 0] = src[x * 4 + 2];
            dst[x * 4 + 1] = src[x * 4 + 1];
            dst[x * 4 + 2] = src[x * 4 + 0];
            dst[x * 4 + 3] = src[x * 4 + 3];
        }
        break;
    case ColorFormat::BGR:
        for (uint32_t x = 0; x < width; ++x) {
            std::memcpy(dst + x * 4, src + x * 4, 3);
            dst[x * 4 + 3] = 255;
        }
        break;
    case ColorFormat::BGRA:
        std::memcpy(dst, src, size_t(width) * 4);
        break;
    case ColorFormat::RGBA16F:
        for (uint32_t x = 0; x < width; ++x) {
            uint16_t h[4];
            std::memcpy(h, src + x * 8, sizeof h);
            dst[x * 4 + 0] = UnitToByte(HalfToFloat(h[2]));
            dst[x * 4 + 1] = UnitToByte(HalfToFloat(h[1]));
            dst[x * 4 + 2] = UnitToByte(HalfToFloat(h[0]));
            dst[x * 4 + 3] = UnitToByte(HalfToFloat(h[3]));
        }
        break;
    case ColorFormat::RGBA32F:
        for (uint32_t x = 0; x < width; ++x) {
            float f[4];
            std::memcpy(f, src + x * 16, sizeof f);
            dst[x * 4 + 0] = UnitToByte(f[2]);
            dst[x * 4 + 1] = UnitToByte(f[1]);
            dst[x * 4 + 2] = UnitToByte(f[0]);
            dst[x * 4 + 3] = UnitToByte(f[3]);
        }
        break;
    default:
        break;
    }
}

} // namespace

std::unique_ptr<CPUTexture> CPUTexture::Make(CPUSystem* system, uint32_t width, uint32_t height,
                                             ColorFormat format, Kind kind, bool bDynamic) {
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    std::unique_ptr<CPUTexture> tex(new CPUTexture);
    tex->system = system;
    tex->width = width;
    tex->height = height;
    tex->pitch = RowPitch(width);
    tex->format = format;
    tex->kind = kind;
    tex->bDynamic = bDynamic;
    const size_t size = size_t(tex->pitch) * height;
    if (kind == Kind::GDI && tex->pitch == width * 4)
        tex->MakeShared(size);
    if (!tex->pixels) {
        tex->pixels = static_cast<uint8_t*>(std::aligned_alloc(64, size));
        if (!tex->pixels)
            return nullptr;
        std::memset(tex->pixels, 0, size);
        tex->release = [](uint8_t* p) { std::free(p); };
    }
    if (!tex->MakeViews())
        return nullptr;
    return tex;
}

std::unique_ptr<CPUTexture> CPUTexture::Wrap(CPUSystem* system, uint32_t width, uint32_t height,
                                             uint8_t* pixels, uint32_t pitch) {
    std::unique_ptr<CPUTexture> tex(new CPUTexture);
    tex->system = system;
    tex->width = width;
    tex->height = height;
    tex->pitch = pitch;
    tex->format = ColorFormat::BGRA;
    tex->kind = Kind::RenderTarget;
    tex->pixels = pixels;
    if (!tex->MakeViews())
        return nullptr;
    return tex;
}

void CPUTexture::MakeShared(size_t size) {
    // A screen capture is written into a GDI texture every frame: in a segment of its own
    // the X server writes it there itself, where otherwise it would be copied out of the
    // capture's segment. Without one (limits, no SysV IPC) the texture is plain memory.
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0)
        return;
    void* address = shmat(id, nullptr, 0);
    // Marked for removal at once: it goes when the last process detaches, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1))
        return;
    static std::atomic<uint64_t> serials{0};
    pixels = static_cast<uint8_t*>(address); // zeroed by the kernel, page aligned
    release = [](uint8_t* p) { shmdt(p); };
    shmId = id;
    shmSerial = ++serials;
}

bool CPUTexture::MakeViews() {
    auto* words = reinterpret_cast<uint32_t*>(pixels);
    raw = pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, int(width), int(height), words,
                                            int(pitch));
    opaque = pixman_image_create_bits_no_clear(PIXMAN_x8r8g8b8, int(width), int(height), words,
                                               int(pitch));
    return raw && opaque;
}

CPUTexture::~CPUTexture() {
    ReleaseCopies();
    DropCopy();
    if (system)
        system->ForgetTexture(this);
    if (premul)
        pixman_image_unref(premul);
    if (opaque)
        pixman_image_unref(opaque);
    if (raw)
        pixman_image_unref(raw);
    if (release && pixels)
        release(pixels);
}

bool CPUTexture::HasAlpha() const {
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

bool CPUTexture::Fill(const void* data, uint32_t srcPitch) {
    const uint32_t bytes = ClientBytes(format);
    if (!bytes || !data)
        return false;
    ReleaseCopies();
    if (srcPitch == 0)
        srcPitch = width * bytes;
    const auto* src = static_cast<const uint8_t*>(data);
    bStagingPending = false; // overwritten
    for (uint32_t y = 0; y < height; ++y)
        ConvertRow(format, src + size_t(y) * srcPitch, pixels + size_t(y) * pitch, width);
    Touch();
    return true;
}

void CPUTexture::SetImage(const void* data, GSImageFormat imageFormat, uint32_t srcPitch) {
    if (!bDynamic) {
        AppWarning("CPUTexture::SetImage: cannot call on a non-dynamic texture");
        return;
    }
    ReleaseCopies();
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
        AppWarning("CPUTexture::SetImage: invalid or mismatching image format specified");
        return;
    }
    const auto* src = static_cast<const uint8_t*>(data);
    bStagingPending = false; // overwritten
    if (imageFormat == F::RGB || imageFormat == F::BGR) {
        // Three-byte pixels: the three bytes in order, then 0 (BGR samples alpha as 1).
        const bool bSwap = imageFormat == F::RGB;
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* s = src + size_t(y) * srcPitch;
            uint8_t* d = pixels + size_t(y) * pitch;
            for (uint32_t x = 0; x < width; ++x) {
                d[x * 4 + 0] = s[x * 3 + (bSwap ? 2 : 0)];
                d[x * 4 + 1] = s[x * 3 + 1];
                d[x * 4 + 2] = s[x * 3 + (bSwap ? 0 : 2)];
                d[x * 4 + 3] = format == ColorFormat::BGR ? 255 : 0;
            }
        }
        Touch();
        return;
    }
    // Rows of the client layout; a source row longer than the texture's is cut.
    const uint32_t bytes = ClientBytes(format);
    const uint32_t rowBytes = std::min(srcPitch, width * bytes);
    std::vector<uint8_t> row;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = src + size_t(y) * srcPitch;
        if (rowBytes < width * bytes) {
            row.assign(size_t(width) * bytes, 0);
            std::memcpy(row.data(), s, rowBytes);
            s = row.data();
        }
        ConvertRow(format, s, pixels + size_t(y) * pitch, width);
    }
    Touch();
}

bool CPUTexture::Map(uint8_t*& data, uint32_t& outPitch) {
    if (!bDynamic || bMapped || !ClientBytes(format)) {
        AppWarning("CPUTexture::SetImage: map failed, result = %08lX", 1ul);
        return false;
    }
    bMapped = true;
    ReleaseCopies();
    if (format == ColorFormat::BGRA) {
        // The texture's own rows: no copy on the way in.
        data = pixels;
        outPitch = pitch;
        return true;
    }
    // Kept from the last upload: a camera maps a texture every frame. What was not
    // written holds the earlier rows, as a mapped GL buffer may.
    stagingPitch = (width * ClientBytes(format) + 63) & ~63u;
    if (staging.size() != size_t(stagingPitch) * height)
        staging.assign(size_t(stagingPitch) * height, 0);
    data = staging.data();
    outPitch = stagingPitch;
    return true;
}

void CPUTexture::Unmap() {
    if (!bMapped)
        return;
    bMapped = false;
    if (format != ColorFormat::BGRA) {
        // Every texel was uploaded: a pending clear is older and goes.
        bClearPending = false;
        bStagingPending = true;
        Touch();
        stagingGeneration = generation;
        return;
    }
    Touch();
}

void CPUTexture::ApplyStaging() {
    if (!bStagingPending)
        return;
    ReleaseCopies();
    bStagingPending = false;
    for (uint32_t y = 0; y < height; ++y)
        ConvertRow(format, staging.data() + size_t(y) * stagingPitch, pixels + size_t(y) * pitch,
                   width);
}

const uint8_t* CPUTexture::ClientRows(uint32_t& rowPitch) {
    if (format != ColorFormat::RGBA && format != ColorFormat::Grayscale)
        return nullptr;
    if (staging.empty() || stagingGeneration != generation) {
        // Filled another way (initial data, SetImage): the client rows from the pixels,
        // which hold them without loss for these two formats.
        Resolve();
        stagingPitch = (width * ClientBytes(format) + 63) & ~63u;
        staging.assign(size_t(stagingPitch) * height, 0);
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* src = pixels + size_t(y) * pitch;
            uint8_t* dst = staging.data() + size_t(y) * stagingPitch;
            for (uint32_t x = 0; x < width; ++x) {
                if (format == ColorFormat::Grayscale) {
                    dst[x] = src[x * 4 + 2];
                } else {
                    dst[x * 4 + 0] = src[x * 4 + 2];
                    dst[x * 4 + 1] = src[x * 4 + 1];
                    dst[x * 4 + 2] = src[x * 4 + 0];
                    dst[x * 4 + 3] = src[x * 4 + 3];
                }
            }
        }
        stagingGeneration = generation;
    }
    rowPitch = stagingPitch;
    return staging.data();
}

bool CPUTexture::GetDC(GDISurface& surface) {
    if (kind != Kind::GDI) {
        AppWarning("CPUTexture::GetDC: function was called on a non-GDI-compatible texture");
        return false;
    }
    // Sources draw straight into the texture's pixels: nothing to upload afterwards.
    ReleaseCopies();
    ApplyStaging();
    bDCOpen = true;
    surface.data = pixels;
    surface.pitch = pitch;
    surface.width = width;
    surface.height = height;
    surface.shmId = shmId;
    surface.shmSerial = shmSerial;
    return true;
}

void CPUTexture::ReleaseDC() {
    if (!bDCOpen) {
        AppWarning("CPUTexture::ReleaseDC: no DC to release");
        return;
    }
    bDCOpen = false;
    Touch();
}

bool CPUTexture::UploadGDIImage(const uint8_t* bgra, uint32_t srcPitch) {
    if (kind != Kind::GDI || bDCOpen || !bgra || srcPitch < width * 4)
        return false;
    ReleaseCopies();
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(pixels + size_t(y) * pitch, bgra + size_t(y) * srcPitch, size_t(width) * 4);
    bStagingPending = false; // overwritten
    DiscardClear();          // every pixel is new
    Touch();
    return true;
}

void CPUTexture::Resolve() {
    // Whoever resolves is about to read or write the pixels: reads of a source elsewhere
    // than in the copy are rare enough that making the copy then costs nothing worth keeping.
    ReleaseCopies();
    if (copyOf)
        MakeCopy();
    ApplyStaging();
    if (!bClearPending)
        return;
    bClearPending = false;
    // pixman's fill is the SIMD one; the word is the pixel (0xAARRGGBB in memory as BGRA).
    pixman_fill(reinterpret_cast<uint32_t*>(pixels), int(pitch / 4), 32, 0, 0, int(width),
                int(height), clearColor);
}

namespace {

// Every alpha byte of the row 255. The preview asks this of every frame, so it is four
// pixels at a time and without a branch per pixel.
bool RowOpaque(const uint32_t* row, uint32_t n) {
    uint32_t x = 0;
    uint32_t acc = 0xFF000000u;
#ifdef __SSE2__
    __m128i all = _mm_set1_epi32(-1);
    for (; x + 4 <= n; x += 4)
        all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), all);
    acc &= lanes[0] & lanes[1] & lanes[2] & lanes[3];
#endif
    for (; x < n; ++x)
        acc &= row[x];
    return (acc >> 24) == 0xFF;
}

// The row with every alpha byte 255, four pixels at a time.
void OpaqueCopyRow(const uint32_t* in, uint32_t* out, uint32_t n) {
    uint32_t x = 0;
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    for (; x + 4 <= n; x += 4)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + x),
            _mm_or_si128(alpha, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x))));
#endif
    for (; x < n; ++x)
        out[x] = in[x] | 0xFF000000u;
}

} // namespace

void CPUTexture::RememberCopyOf(CPUTexture* source) {
    DropCopy();
    bClearPending = false;
    source->Resolve(); // its bytes as they are now; a target copying it already makes its copy
    copyOf = source;
    source->copiedBy = this;
    rowCopied.assign(height, 0);
    rowsToCopy = int(height);
    Touch();
}

void CPUTexture::DropCopy() {
    if (!copyOf)
        return;
    copyOf->copiedBy = nullptr;
    copyOf = nullptr;
}

void CPUTexture::CopyRows(int y0, int y1) {
    if (!copyOf)
        return;
    const CPUTexture* source = copyOf;
    y0 = std::clamp(y0, 0, int(height));
    y1 = std::clamp(y1, y0, int(height));
    for (int y = y0; y < y1;) {
        if (rowCopied[size_t(y)]) {
            ++y;
            continue;
        }
        int end = y;
        while (end < y1 && !rowCopied[size_t(end)])
            rowCopied[size_t(end++)] = 1;
        // The draw it stands for: the colour as it is, alpha 255. Not through pixman, as the
        // source's views may be set up for the very draw that asks for these rows.
        for (int r = y; r < end; ++r)
            OpaqueCopyRow(
                reinterpret_cast<const uint32_t*>(source->pixels + size_t(r) * source->pitch),
                reinterpret_cast<uint32_t*>(pixels + size_t(r) * pitch), width);
        rowsToCopy -= end - y;
        y = end;
    }
    if (rowsToCopy == 0)
        DropCopy();
}

pixman_image_t* CPUTexture::RawForRows(int y0, int y1) {
    if (!copyOf)
        return Raw();
    ReleaseCopies();
    CopyRows(y0, y1);
    return raw;
}

ConvertSource CPUTexture::ColourSource() {
    ConvertSource out{nullptr, int(pitch), int(width), int(height)};
    if (!copyOf) {
        out.pixels = Pixels();
        return out;
    }
    out.pixels = pixels;
    colourRows.resize(height);
    for (uint32_t y = 0; y < height; ++y)
        colourRows[y] =
            rowCopied[y] ? pixels + size_t(y) * pitch : copyOf->pixels + size_t(y) * copyOf->pitch;
    out.rows = colourRows.data();
    return out;
}

pixman_image_t* CPUTexture::Premultiplied() {
    Resolve();
    if (IgnoresAlpha())
        return opaque;
    if (premulGeneration == generation)
        return bPremulIsRaw ? raw : premul;
    premulGeneration = generation;
    // The bytes are straight colour; pixman blends premultiplied. Opaque pictures (every
    // capture, most images) need no copy.
    bool bOpaque = true;
    for (uint32_t y = 0; y < height && bOpaque; ++y)
        bOpaque = RowOpaque(reinterpret_cast<const uint32_t*>(pixels + size_t(y) * pitch), width);
    bPremulIsRaw = bOpaque;
    if (bOpaque)
        return raw;
    if (!premul) {
        premulPixels.assign(size_t(width) * height, 0);
        premul = pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, int(width), int(height),
                                                   premulPixels.data(), int(width * 4));
    }
    for (uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * pitch);
        uint32_t* out = premulPixels.data() + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = row[x], a = p >> 24;
            auto mul = [a](uint32_t c) {
                const uint32_t t = c * a + 128;
                return (t + (t >> 8)) >> 8;
            };
            out[x] = (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) |
                     mul(p & 0xFF);
        }
    }
    return premul;
}

bool CPUReadbackBuffer::CopyFrom(Texture* renderTarget) {
    auto* target = static_cast<CPUTexture*>(renderTarget);
    if (!target || !target->IsRenderTarget() || target->Width() != width ||
        target->Height() != height) {
        AppWarning("CPUReadbackBuffer::CopyFrom: the source must be a render target of the "
                   "buffer's size");
        source = nullptr;
        return false;
    }
    source = target;
    return true;
}

bool CPUReadbackBuffer::Map(const uint8_t*& data, uint32_t& pitch) {
    if (!source)
        return false;
    data = source->Pixels();
    pitch = source->Pitch();
    return true;
}
