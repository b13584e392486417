/*
 * Loads one image file into a texture and, for a GIF of several frames, replaces the texture's
 * pixels as time passes. UpdateSettings decides between the two paths and sets bIsAnimatedGif, on
 * which Tick depends; Render draws whatever texture is there. Failed loads end in
 * ShowErrorTexture, so size and error state are set even without a graphics system.
 */
#include "sources/bitmap_image_source.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/log.h"
#include "base/strings.h"
#include "base/xconfig.h"
#include "graphics/graphics_system.h"
#include "sources/source_util.h"

namespace {

// Directories are refused first, as opening one as a stream can succeed on Linux. An empty file
// counts as read and gives no bytes.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

BitmapImageSource::BitmapImageSource(XElement* element) : data(element) {
    UpdateSettings();
}

BitmapImageSource::~BitmapImageSource() = default;

void BitmapImageSource::ShowErrorTexture() {
    // 32×32 of the packed value 0xFF0000FF: bytes FF 00 00 FF, opaque red.
    static const std::vector<uint32_t> red(32 * 32, 0xFF0000FFu);
    texture.reset();
    if (GS)
        texture = GS->CreateTexture(32, 32, ColorFormat::RGB, red.data(), false, true);
    fullSize = Vect2(32.0f, 32.0f);
    bError = true;
}

void BitmapImageSource::UpdateSettings() {
    // Everything of the previous image goes first, so no early return below can leave old frames
    // playing.
    bIsAnimatedGif = false;
    gif.Close();
    playback.Reset({}, 0);
    texture.reset();
    bError = false;

    const String path = data->GetString("path");
    if (path.empty()) {
        AppWarning("BitmapImageSource::UpdateSettings: Empty path");
        ShowErrorTexture();
        return;
    }

    if (EndsWithI(path, ".gif")) {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(path, bytes)) {
            AppWarning("BitmapImageSource::UpdateSettings: could not open gif file '%s'",
                       path.c_str());
            ShowErrorTexture();
            return;
        }
        std::string error;
        if (gif.Open(std::move(bytes), error) && gif.FrameCount() > 1) {
            // The first frame is decoded before the texture is made, because its pixels are the
            // initial contents.
            if (gif.DecodeFrame(0, error) && GS) {
                texture = GS->CreateTexture(uint32_t(gif.Width()), uint32_t(gif.Height()),
                                            ColorFormat::RGBA, gif.Pixels(), false, false);
            }
            if (texture) {
                // Set only once the texture exists, which lets Tick use it without a null check.
                bIsAnimatedGif = true;
                playback.Reset(gif.FrameDelays(), gif.LoopCount());
                fullSize = Vect2(float(gif.Width()), float(gif.Height()));
            }
        }
        if (!bIsAnimatedGif) {
            if (!error.empty())
                Log("BitmapImageSource::UpdateSettings: '%s' is not animated: %s", path.c_str(),
                    error.c_str());
            // The file goes through the texture loader below, so the GIF data is no longer needed.
            gif.Close();
        }
    }

    if (!bIsAnimatedGif) {
        texture = GS ? GS->CreateTextureFromFile(path.c_str(), true) : nullptr;
        if (!texture) {
            AppWarning("BitmapImageSource::UpdateSettings: could not create texture '%s'",
                       path.c_str());
            ShowErrorTexture();
            return;
        }
        fullSize = Vect2(float(texture->Width()), float(texture->Height()));
    }

    opacity = uint32_t(data->GetInt("opacity", 100));
    if (opacity > 100)
        opacity = 100;
    // The default of -1 becomes 0xFFFFFFFF, white, which leaves the image untinted.
    color = uint32_t(data->GetInt("color", -1));
}

void BitmapImageSource::Tick(float seconds) {
    // Decoding is done only when playback reports a change, not on each tick.
    if (!bIsAnimatedGif || !playback.Tick(seconds))
        return;
    std::string error;
    if (!gif.DecodeFrame(playback.Frame(), error)) {
        // The structure read well but a frame's data is damaged: hold what is shown.
        AppWarning("BitmapImageSource::Tick: could not decode frame %zu: %s", playback.Frame(),
                   error.c_str());
        // Stops later ticks from trying again; the texture keeps the last good frame.
        bIsAnimatedGif = false;
        return;
    }
    // The texture was created at the GIF's size, so it is refilled in place; a row is width × 4
    // bytes.
    texture->SetImage(gif.Pixels(), GSImageFormat::RGBA, uint32_t(gif.Width()) * 4);
}

uint32_t BitmapImageSource::SpriteColor() const {
    // The colour's own top byte is dropped and replaced by the alpha made from the opacity: colour
    // 0x12345678 contributes only 0x345678.
    return (color & 0xFFFFFFu) | (OpacityAlpha(int(opacity)) << 24);
}

void BitmapImageSource::Render(const Vect2& pos, const Vect2& size) {
    if (texture && GS)
        GS->DrawSprite(texture.get(), SpriteColor(), pos.x, pos.y, pos.x + size.x, pos.y + size.y);
}
