// Textures of the CPU renderer: 32-bit BGRA pixels in memory, rows top first, each row
// 64-byte aligned. The bytes mean what they mean to the GL renderer (straight colour and
// alpha as written), so a frame composed on either looks the same. pixman sees them three
// ways: as they are (a8r8g8b8), as opaque (x8r8g8b8, what AlphaIgnore samples) and, for
// sources blended by their alpha, a premultiplied copy made when the pixels changed.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "graphics/cpu/cpu_kernels.h"
#include "graphics/graphics_system.h"

class CPUSystem;

class CPUTexture : public Texture {
public:
    enum class Kind { Plain, RenderTarget, GDI };

    // Blank (zeroed) texture; null (with the warning the caller names) when too large.
    static std::unique_ptr<CPUTexture> Make(CPUSystem* system, uint32_t width, uint32_t height,
                                            ColorFormat format, Kind kind, bool bDynamic);
    // A render target over memory someone else owns (the preview's shared image).
    static std::unique_ptr<CPUTexture> Wrap(CPUSystem* system, uint32_t width, uint32_t height,
                                            uint8_t* pixels, uint32_t pitch);
    ~CPUTexture() override;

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
    int AcquireSync(uint32_t, uint32_t) override { return -1; }
    void ReleaseSync(uint32_t) override {}

    // Fills the texture from client data in the format's layout (the initial data of
    // CreateTexture: 4 bytes RGBA for RGB and RGBA, BGRA for BGR and BGRA, 1 byte for
    // Alpha and Grayscale, half or full floats for RGBA16F / RGBA32F). False when the
    // format has no such layout here.
    bool Fill(const void* data, uint32_t pitch);

    // The texel rows in the client layout of the texture's format (RGBA: R, G, B, A bytes;
    // Grayscale: one byte), for kernels that read what was uploaded rather than BGRA;
    // null for formats without such rows here. Valid until the texture changes.
    const uint8_t* ClientRows(uint32_t& rowPitch);

    // The pixels, with a deferred clear done first.
    uint8_t* Pixels() {
        Resolve();
        return pixels;
    }
    uint32_t Pitch() const { return pitch; }
    bool IsRenderTarget() const { return kind == Kind::RenderTarget; }
    // The pixels changed (drawn into, uploaded): the premultiplied copy is stale.
    void Touch() { ++generation; }
    // Changes whenever the pixels do.
    uint64_t Generation() const { return generation; }

    // A clear is only remembered: the frame's first draw nearly always covers the whole
    // target with an opaque picture (the screen capture), and then the clear never needs
    // doing. Any other use of the pixels does it first.
    void DeferClear(uint32_t color) {
        bClearPending = true;
        clearColor = color;
        DropCopy();
        Touch();
    }
    // The whole target is about to be overwritten: a pending clear (or copy) is dropped.
    void DiscardClear() {
        bClearPending = false;
        DropCopy();
    }
    void Resolve();

    // A copy too is only remembered when it is the whole target from a source of the same
    // size, 1:1 and opaque (the screen capture under everything): a reader that takes the
    // colour only (the conversion to the encoder's planes) then reads the source's rows, and
    // nothing moves when nothing is drawn over it. Any other use of this target, and any
    // change to the source, makes the copy first.
    // A draw over part of such a target makes the copy of the rows it touches only.
    void RememberCopyOf(CPUTexture* source);
    // What a reader of colour alone may read (alpha in it may be anything): the source's
    // rows where the copy is still only remembered, the target's own elsewhere.
    ConvertSource ColourSource();
    // The source of a remembered copy of which no row is made yet, or null.
    CPUTexture* UntouchedCopyOf() const {
        return copyOf && rowsToCopy == int(height) ? copyOf : nullptr;
    }
    // The raw view for a draw that reads and writes rows [y0, y1) alone.
    pixman_image_t* RawForRows(int y0, int y1);

    pixman_image_t* Raw() {
        Resolve();
        return raw;
    }
    // Only ever sampled: a read leaves the bytes as they are, so a target remembering a copy
    // of this texture need not make it (the preview draws the screen its frame remembers).
    pixman_image_t* Opaque() {
        if (bClearPending || bStagingPending || copyOf)
            Resolve();
        return opaque;
    }
    // Premultiplied view, brought up to date; the raw view when every alpha is 255.
    pixman_image_t* Premultiplied();
    // True when the texture samples with alpha 1 whatever its bytes (BGR).
    bool IgnoresAlpha() const { return format == ColorFormat::BGR; }

private:
    CPUTexture() = default;
    void DropCopy();
    void MakeCopy() { CopyRows(0, int(height)); }
    void CopyRows(int y0, int y1);
    // This texture is about to change or go: a target that remembers a copy of it makes it.
    void ReleaseCopies() {
        if (copiedBy)
            copiedBy->MakeCopy();
    }
    void MakeShared(size_t size);
    bool MakeViews();

    CPUSystem* system = nullptr;
    uint32_t width = 0, height = 0, pitch = 0;
    ColorFormat format = ColorFormat::Unknown;
    Kind kind = Kind::Plain;
    bool bDynamic = false;
    bool bMapped = false, bDCOpen = false;
    uint8_t* pixels = nullptr;
    std::function<void(uint8_t*)> release; // frees `pixels` when owned
    int shmId = -1;                        // the segment `pixels` is, if it is one
    uint64_t shmSerial = 0;
    pixman_image_t* raw = nullptr;
    pixman_image_t* opaque = nullptr;
    // Premultiplied copy and the generation it was made from.
    std::vector<uint32_t> premulPixels;
    pixman_image_t* premul = nullptr;
    uint64_t generation = 1, premulGeneration = 0;
    bool bClearPending = false;
    uint32_t clearColor = 0;
    CPUTexture* copyOf = nullptr;   // the source of the remembered copy
    CPUTexture* copiedBy = nullptr; // the target remembering a copy of this
    std::vector<uint8_t> rowCopied; // of the remembered copy: rows already made
    int rowsToCopy = 0;
    std::vector<const uint8_t*> colourRows;
    bool bPremulIsRaw = false;
    // Client layout rows: what Map of a format not held as BGRA hands out, kept between
    // uploads. An upload is turned into BGRA only when something samples the pixels (a
    // camera picture is read in its own layout and never is). Current while
    // stagingGeneration is the generation; bStagingPending: the pixels are not yet made.
    std::vector<uint8_t> staging;
    uint32_t stagingPitch = 0;
    uint64_t stagingGeneration = 0;
    bool bStagingPending = false;
    void ApplyStaging();
};

// What the video loop reads the converted frame through. The CPU renderer's conversion
// targets are memory already, so a "copy" only remembers which target to hand out: Map
// gives that target's own rows, no bytes move.
class CPUReadbackBuffer : public ReadbackBuffer {
public:
    CPUReadbackBuffer(uint32_t width, uint32_t height) : width(width), height(height) {}
    uint32_t Width() const override { return width; }
    uint32_t Height() const override { return height; }
    bool CopyFrom(Texture* renderTarget) override;
    bool Map(const uint8_t*& data, uint32_t& pitch) override;
    void Unmap() override {}
    CPUTexture* Source() const { return source; }

private:
    uint32_t width, height;
    CPUTexture* source = nullptr;
};
