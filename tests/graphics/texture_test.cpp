// Textures on real GL: creation rules, SetImage's format pairs and copies, Map, the GDI
// surface, files, shared handles, and vertex buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cairo.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stb/stb_image_write.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base/log.h"
#include "gl_test_fixture.h"
#include "graphics/gl/d3d10_texture.h"

namespace {

// Unpacks 0xAARRGGBB into Pixel's field order, which is blue, green, red, alpha, so the lowest
// byte goes first. 0x800000FF gives {255, 0, 0, 128}: full blue at half alpha.
Pixel FromARGB(uint32_t c) {
    return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
}

// Builds a name without creating a file. The process id keeps test processes running side by side
// from writing over each other's files; a test removes what it wrote.
std::filesystem::path TempFile(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("tidra_graphics_" + std::to_string(getpid()) + "_" + name);
}

} // namespace

class TextureTest : public GLTest {
protected:
    // Draws the texture 1:1 into a fresh target with point sampling, no blending.
    std::vector<Pixel> DrawAndRead(Texture* tex) {
        // The target has the texture's own size, so the pixel at column x and row y comes back at
        // index y * width + x. The tests compare exact bytes, so the white colour passed to
        // DrawSprite has to leave the texels as they are.
        Texture* target = BeginTarget(tex->Width(), tex->Height());
        UseTextureShaders();
        gs->DrawSprite(tex, 0xFFFFFFFF, 0, 0);
        return ReadBack(target);
    }
};

// 64 x 64 halves through 32, 16, 8, 4, 2 and 1, which makes 7 levels; 64 x 32 also has 7, since
// the longer side decides. 64 x 1 is expected to fall back to one level with a warning, even
// though 1 is a power of two.
TEST_F(TextureTest, MipmapsOnlyForPowerOfTwoSizes) {
    struct Case {
        uint32_t w, h;
        int warnings;
        uint32_t levels;
    } cases[] = {{100, 100, 1, 1}, {64, 64, 0, 7}, {64, 32, 0, 7}, {64, 1, 1, 1}};
    for (const auto& c : cases) {
        LogCapture log;
        auto tex = gs->CreateTexture(c.w, c.h, ColorFormat::RGBA, nullptr, true, true);
        ASSERT_TRUE(tex);
        EXPECT_EQ(log.Count("D3D10Texture::CreateTexture: Cannot generate mipmaps for a "
                            "non-power-of-two sized texture.  Disabling mipmap generation."),
                  c.warnings)
            << c.w << "x" << c.h;
        EXPECT_EQ(static_cast<D3D10Texture*>(tex.get())->MipLevels(), c.levels);
    }
}

TEST_F(TextureTest, BlankCompressedTexturesAreRefused) {
    for (ColorFormat f : {ColorFormat::DXT1, ColorFormat::DXT3, ColorFormat::DXT5}) {
        LogCapture log;
        EXPECT_EQ(gs->CreateTexture(4, 4, f, nullptr, false, true), nullptr);
        EXPECT_EQ(gs->CreateRenderTarget(4, 4, f, false), nullptr);
        // The handle is nonzero so that the call is not turned away for a NULL handle, which has
        // its own message; the DXT format must be the reason.
        EXPECT_EQ(gs->CreateTextureFromSharedHandle(4, 4, f, 5), nullptr);
        EXPECT_TRUE(log.Contains("D3D10Texture::CreateTexture: tried to create a blank DXT "
                                 "texture.  Use CreateFromFile instead."));
        EXPECT_TRUE(log.Contains("D3D10Texture::CreateRenderTarget: tried to a blank DXT render "
                                 "target"));
        EXPECT_TRUE(log.Contains("D3D10Texture::CreateFromSharedHandle: tried to a blank DXT "
                                 "shared texture."));
    }
}

TEST_F(TextureTest, EveryHoldableFormatCanBeCreatedAndDrawnInto) {
    const ColorFormat formats[] = {
        ColorFormat::Alpha,   ColorFormat::Grayscale,  ColorFormat::RGB,
        ColorFormat::RGBA,    ColorFormat::BGR,        ColorFormat::BGRA,
        ColorFormat::RGBA16F, ColorFormat::RGBA32F,    ColorFormat::B5G5R5A1,
        ColorFormat::B5G6R5,  ColorFormat::R10G10B10A2};
    for (ColorFormat f : formats) {
        LogCapture log;
        EXPECT_TRUE(gs->CreateTexture(8, 8, f, nullptr, false, false)) << int(f);
        auto rt = gs->CreateRenderTarget(8, 8, f, false);
        EXPECT_TRUE(rt) << int(f);
        // The streamed text is evaluated only when the check fails, so Lines()[0] is read only
        // when there is at least one line.
        EXPECT_TRUE(log.Lines().empty()) << int(f) << ": " << log.Lines()[0];
        if (rt) {
            EXPECT_EQ(rt->GetFormat(), f);
        }
    }
}

// BGR is expected to report alpha while RGB is not, so the answer does not follow from the number
// of colour channels in the name.
TEST_F(TextureTest, HasAlpha) {
    struct Case {
        ColorFormat f;
        bool alpha;
    } cases[] = {{ColorFormat::Alpha, true},   {ColorFormat::Grayscale, false},
                 {ColorFormat::RGB, false},    {ColorFormat::RGBA, true},
                 {ColorFormat::BGR, true},     {ColorFormat::BGRA, true},
                 {ColorFormat::RGBA16F, true}, {ColorFormat::RGBA32F, true},
                 {ColorFormat::B5G6R5, false}, {ColorFormat::R10G10B10A2, false}};
    for (const auto& c : cases) {
        auto tex = gs->CreateTexture(2, 2, c.f, nullptr, false, true);
        ASSERT_TRUE(tex);
        EXPECT_EQ(tex->HasAlpha(), c.alpha) << int(c.f);
    }
}

TEST_F(TextureTest, SetImageAcceptsOnlyMatchingFormatPairs) {
    using F = GSImageFormat;
    // Each texture format lists the image formats it takes; all others must log the mismatch
    // warning. The empty list for B5G6R5 means that SetImage refuses every image format for it.
    struct Case {
        ColorFormat texture;
        std::vector<F> accepted;
    } cases[] = {
        {ColorFormat::Alpha, {F::A8}},
        {ColorFormat::Grayscale, {F::L8}},
        {ColorFormat::RGB, {F::RGB, F::RGBX}},
        {ColorFormat::RGBA, {F::RGBA}},
        {ColorFormat::BGR, {F::BGR, F::BGRX}},
        {ColorFormat::BGRA, {F::BGRA}},
        {ColorFormat::RGBA16F, {F::RGBA16F}},
        {ColorFormat::RGBA32F, {F::RGBA32F}},
        {ColorFormat::B5G6R5, {}},
    };
    // 256 bytes hold 4 rows at the pitch of 64 used below. A row of 4 pixels in the widest format,
    // RGBA32F at 16 bytes each, fills those 64 bytes exactly, so no accepted format needs bytes
    // past the end.
    std::vector<uint8_t> pixels(4 * 4 * 16, 0x7F);
    for (const auto& c : cases) {
        auto tex = gs->CreateTexture(4, 4, c.texture, nullptr, false, false);
        ASSERT_TRUE(tex);
        // Walks the enum by number from 0 to BGRA. An enumerator added after BGRA would not be
        // tried until this bound moves with it.
        for (uint32_t i = 0; i <= uint32_t(F::BGRA); ++i) {
            const F image = F(i);
            const bool accepted =
                std::find(c.accepted.begin(), c.accepted.end(), image) != c.accepted.end();
            LogCapture log;
            tex->SetImage(pixels.data(), image, 64);
            EXPECT_EQ(log.Contains("D3D10Texture::SetImage: invalid or mismatching image format "
                                   "specified"),
                      !accepted)
                << "texture " << int(c.texture) << " image " << i;
        }
    }
    auto fixed = gs->CreateTexture(4, 4, ColorFormat::BGRA, nullptr, false, true);
    LogCapture log;
    fixed->SetImage(pixels.data(), F::BGRA, 16);
    EXPECT_TRUE(log.Contains("3D11Texture::SetImage: cannot call on a non-dynamic texture"));
}

TEST_F(TextureTest, ThreeBytePixelsExpandToFour) {
    // 3 x 2 BGR pixels; rows padded to 12 bytes (row by row) or tight (one run).
    const uint8_t rows[2][9] = {{10, 20, 30, 40, 50, 60, 70, 80, 90},
                                {100, 110, 120, 130, 140, 150, 160, 170, 180}};
    // With a pitch of 9 the rows touch; with 12 each row ends in three 0xEE bytes, which would
    // show up as wrong colours if the padding were read as pixels.
    for (uint32_t pitch : {9u, 12u}) {
        std::vector<uint8_t> src(pitch * 2, 0xEE);
        for (int y = 0; y < 2; ++y)
            std::memcpy(src.data() + y * pitch, rows[y], 9);
        for (ColorFormat f : {ColorFormat::BGR, ColorFormat::RGB}) {
            auto tex = gs->CreateTexture(3, 2, f, nullptr, false, false);
            ASSERT_TRUE(tex);
            uint8_t* mapped = nullptr;
            uint32_t mappedPitch = 0;
            ASSERT_TRUE(tex->Map(mapped, mappedPitch));
            // Three expanded pixels take 12 bytes. Because the mapped rows are longer, a copy that
            // ran on from row 0 without stepping by the mapped pitch would put row 1 in the wrong
            // place.
            EXPECT_GT(mappedPitch, 3u * 4) << "mapped rows are wider than the pixels";
            tex->Unmap();
            tex->SetImage(src.data(),
                          f == ColorFormat::BGR ? GSImageFormat::BGR : GSImageFormat::RGB, pitch);
            auto px = DrawAndRead(tex.get());
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) {
                    // The three source bytes of this pixel. For x = 1, y = 0 they are 40, 50, 60:
                    // a BGR image gives blue 40 and red 60, an RGB image gives red 40 and blue 60.
                    const uint8_t* s = rows[y] + x * 3;
                    const Pixel got = px[y * 3 + x];
                    if (f == ColorFormat::BGR) {
                        // The fourth byte is X: the texture reads opaque.
                        EXPECT_EQ(got, (Pixel{s[0], s[1], s[2], 255})) << pitch << " " << x << y;
                    } else {
                        // The first and third bytes trade places because Pixel starts with blue.
                        // The added fourth byte is visible in an RGB texture, and 0 is what it
                        // must hold.
                        EXPECT_EQ(got, (Pixel{s[2], s[1], s[0], 0})) << pitch << " " << x << y;
                    }
                }
        }
    }
}

TEST_F(TextureTest, RowCopiesUseTheSmallerPitch) {
    // Source rows longer than the mapped rows: only the mapped pitch is copied per row, and
    // nothing past the picture's own pixels shows.
    const uint32_t w = 4, h = 3;
    for (uint32_t srcPitch : {16u, 64u, 200u}) {
        auto tex = gs->CreateTexture(w, h, ColorFormat::BGRA, nullptr, false, false);
        std::vector<uint32_t> src(srcPitch / 4 * h, 0xDEADBEEF);
        // Each pixel encodes its own position, row in red and column in green, so a shifted or
        // skewed copy shows. x = 3, y = 2 gives 0xFF020340.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                src[y * (srcPitch / 4) + x] = 0xFF000000 | (y << 16) | (x << 8) | 0x40;
        tex->SetImage(src.data(), GSImageFormat::BGRA, srcPitch);
        auto px = DrawAndRead(tex.get());
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                EXPECT_EQ(px[y * w + x], FromARGB(0xFF000000 | (y << 16) | (x << 8) | 0x40))
                    << "pitch " << srcPitch << " at " << x << "," << y;
    }
}

TEST_F(TextureTest, MapWritesTheWholeTexture) {
    auto tex = gs->CreateTexture(5, 2, ColorFormat::RGBA, nullptr, false, false);
    uint8_t* data = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(tex->Map(data, pitch));
    EXPECT_EQ(pitch % 64, 0u);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            // Rows start a full pitch apart. Stepping by 5 * 4 = 20 bytes instead would write row
            // 1 into the padding of row 0.
            uint8_t* p = data + y * pitch + x * 4;
            p[0] = uint8_t(x * 40); // R
            p[1] = uint8_t(y * 200);
            p[2] = 7;
            p[3] = 255;
        }
    tex->Unmap();
    auto px = DrawAndRead(tex.get());
    // The last pixel, x = 4 and y = 1, was written as R 160, G 200, B 7; read back in Pixel order
    // it is {7, 200, 160, 255}.
    EXPECT_EQ(px[1 * 5 + 4], (Pixel{7, 200, 160, 255}));

    auto fixed = gs->CreateTexture(2, 2, ColorFormat::RGBA, nullptr, false, true);
    LogCapture log;
    EXPECT_FALSE(fixed->Map(data, pitch));
    EXPECT_TRUE(log.Contains("D3D10Texture::SetImage: map failed"));
}

TEST_F(TextureTest, GDITextureIsACairoSurface) {
    auto tex = gs->CreateGDITexture(16, 8);
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->GetFormat(), ColorFormat::BGRA);
    GDISurface surface;
    ASSERT_TRUE(tex->GetDC(surface));
    ASSERT_EQ(surface.width, 16u);
    ASSERT_EQ(surface.height, 8u);
    // cairo draws straight into this memory with the stride it is given, so the pitch must be the
    // one cairo computes: 16 pixels of 4 bytes give 64.
    ASSERT_EQ(int(surface.pitch), cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, 16));
    cairo_surface_t* cs =
        cairo_image_surface_create_for_data(surface.data, CAIRO_FORMAT_ARGB32, int(surface.width),
                                            int(surface.height), int(surface.pitch));
    cairo_t* cr = cairo_create(cs);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 0.5, 0);
    cairo_rectangle(cr, 8, 0, 8, 4);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Pending drawing must be in the memory, and the surface that points to it gone, before
    // ReleaseDC hands the picture back to the texture.
    cairo_surface_flush(cs);
    cairo_surface_destroy(cs);
    tex->ReleaseDC();
    auto px = DrawAndRead(tex.get());
    EXPECT_EQ(px[0], FromARGB(0xFF0000FF));
    // Row 2, column 12 lies inside the orange block of columns 8 to 15 and rows 0 to 3; row 6 in
    // the same column lies below it and is still blue.
    const Pixel orange = px[2 * 16 + 12];
    EXPECT_EQ(orange.r, 255);
    // Half of 255 is 127.5, so rounding may give 127 or 128; the tolerance takes both.
    EXPECT_NEAR(orange.g, 128, 1);
    EXPECT_EQ(orange.b, 0);
    EXPECT_EQ(px[6 * 16 + 12], FromARGB(0xFF0000FF));

    LogCapture log;
    tex->ReleaseDC();
    EXPECT_TRUE(log.Contains("D3D10Texture::ReleaseDC: no DC to release"));
    auto plain = gs->CreateTexture(2, 2, ColorFormat::BGRA, nullptr, false, true);
    EXPECT_FALSE(plain->GetDC(surface));
    EXPECT_TRUE(
        log.Contains("D3D10Texture::GetDC: function was called on a non-GDI-compatible texture"));
}

TEST_F(TextureTest, GDITextureTakesWholePicturesFromStridedRows) {
    auto tex = gs->CreateGDITexture(4, 3);
    ASSERT_TRUE(tex);
    // Rows wider than the picture (a screen-cast buffer's stride), with bytes beyond the
    // picture that must stay out of it.
    const uint32_t pitch = 4 * 4 + 8;
    std::vector<uint8_t> rows(pitch * 3, 0xEE);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            // Red grows by 0x10 per row and blue by 0x10 per column: x = 3, y = 2 gives
            // 0xFF302060.
            const uint32_t c = 0xFF102030u + (y << 20) + (x << 4);
            std::memcpy(rows.data() + y * pitch + x * 4, &c, 4);
        }
    ASSERT_TRUE(tex->UploadGDIImage(rows.data(), pitch));
    const auto px = DrawAndRead(tex.get());
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(px[y * 4 + x], FromARGB(0xFF102030u + (y << 20) + (x << 4))) << x << "," << y;

    // Refused, changing nothing: rows narrower than the picture, a DC that is out, and a
    // texture of another kind.
    EXPECT_FALSE(tex->UploadGDIImage(rows.data(), 4 * 4 - 4));
    GDISurface surface;
    ASSERT_TRUE(tex->GetDC(surface));
    // The pitch is a good one, so the DC that is still out is the reason for the refusal: its
    // holder may be drawing into the picture.
    EXPECT_FALSE(tex->UploadGDIImage(rows.data(), pitch));
    tex->ReleaseDC();
    auto plain = gs->CreateTexture(4, 3, ColorFormat::BGRA, nullptr, false, false);
    EXPECT_FALSE(plain->UploadGDIImage(rows.data(), pitch));
}

TEST_F(TextureTest, ImageFiles) {
    const auto png = TempFile("image.png");
    const uint8_t rgba[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 9, 9, 9, 0};
    ASSERT_TRUE(stbi_write_png(png.c_str(), 2, 2, 4, rgba, 8));
    TextureInfo info;
    ASSERT_TRUE(gs->GetTextureFileInfo(png.c_str(), info));
    EXPECT_EQ(info.width, 2u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(info.type, ColorFormat::RGBA);
    auto tex = gs->CreateTextureFromFile(png.c_str(), true);
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->GetFormat(), ColorFormat::RGBA);
    auto px = DrawAndRead(tex.get());
    EXPECT_EQ(px[0], FromARGB(0xFFFF0000));
    EXPECT_EQ(px[1], FromARGB(0xFF00FF00));
    // The blue stays at 255 beside an alpha of 128, so colours are not multiplied by alpha on
    // loading.
    EXPECT_EQ(px[2], FromARGB(0x800000FF));
    LogCapture log;
    tex->SetImage(rgba, GSImageFormat::RGBA, 8);
    EXPECT_TRUE(log.Contains("non-dynamic")) << "file textures are static";

    // A damaged or missing file: a clear warning and no texture.
    const auto bad = TempFile("bad.png");
    {
        // The enclosing block closes the stream, so the bytes are in the file before it is read.
        // The PNG signature is intact and the rest is not, so looking at the signature alone would
        // not catch it.
        std::ofstream out(bad, std::ios::binary);
        out << "\x89PNG\r\n\x1a\n-- not really";
    }
    for (const auto& path : {bad, TempFile("missing.png")}) {
        LogCapture log2;
        EXPECT_EQ(gs->CreateTextureFromFile(path.c_str(), false), nullptr);
        EXPECT_FALSE(gs->GetTextureFileInfo(path.c_str(), info));
        EXPECT_TRUE(log2.Contains("D3D10Texture::CreateFromFile: Could not get information about "
                                  "texture file '" +
                                  path.string() + "'"));
    }
    std::filesystem::remove(png);
    std::filesystem::remove(bad);
}

TEST_F(TextureTest, SharedHandlesThatAreNotDmaBufs) {
    LogCapture log;
    EXPECT_EQ(gs->CreateTextureFromSharedHandle(4, 4, ColorFormat::BGRA, 0), nullptr);
    EXPECT_TRUE(log.Contains("D3D10Texture::CreateFromSharedHandle: NULL handle value."));
    // A plain memory file is no dma-buf: the import fails with a warning, not a crash.
    int fd = memfd_create("not-a-dmabuf", 0);
    ASSERT_GE(fd, 0);
    // The file gets the 64 bytes that a 4 x 4 BGRA picture needs, so a short file cannot be what
    // makes the import fail.
    ASSERT_EQ(ftruncate(fd, 4 * 4 * 4), 0);
    EXPECT_EQ(gs->CreateTextureFromSharedHandle(4, 4, ColorFormat::BGRA, fd), nullptr);
    EXPECT_TRUE(log.Contains("D3D10Texture::CreateFromSharedHandle: Failed to open shared handle"));
    close(fd);
    auto plain = gs->CreateTexture(2, 2, ColorFormat::BGRA, nullptr, false, true);
    EXPECT_EQ(plain->AcquireSync(0, 100), -1);
}

TEST_F(TextureTest, VertexBufferMisuse) {
    LogCapture log;
    EXPECT_EQ(gs->CreateVertexBuffer(nullptr, true), nullptr);
    EXPECT_TRUE(log.Contains("D3D10VertexBuffer::CreateVertexBuffer: vbData NULL"));
    auto data = std::make_unique<VBData>();
    data->VertList.resize(3);
    auto fixed = gs->CreateVertexBuffer(std::move(data), true);
    ASSERT_TRUE(fixed);
    fixed->FlushBuffers();
    EXPECT_TRUE(log.Contains(
        "D3D10VertexBuffer::FlushBuffers: Cannot flush buffers on a non-dynamic vertex buffer"));
    EXPECT_EQ(fixed->GetData(), nullptr);
    EXPECT_TRUE(log.Contains("Cannot get vertex data of a non-dynamic vertex buffer"));

    // A dynamic buffer whose list was shrunk after creation is not read past its end.
    auto dynData = std::make_unique<VBData>();
    dynData->VertList.resize(4);
    auto dyn = gs->CreateVertexBuffer(std::move(dynData), false);
    // GetData gives the live list, so the caller can change its length after the buffer was made
    // for 4 vertices. Copying 4 would then read two past the end of the list; the flush must fail
    // with a warning instead.
    dyn->GetData()->VertList.resize(2);
    dyn->FlushBuffers();
    EXPECT_TRUE(log.Contains("D3D10VertexBuffer::FlushBuffers: failed to map vertex buffer"));
}
