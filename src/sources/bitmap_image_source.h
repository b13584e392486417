// BitmapImageSource ("BitmapImageSource"): one image file, GIFs of several frames animated.
//
// Still images (and GIFs of one frame, or ones giflib cannot read to the end) go through
// the texture loader. An animated GIF keeps its file bytes and decodes one frame at a time
// as Tick advances it by the frames' delays, playing as many times as the file says (or
// for ever) and then holding its last frame. Every loading problem shows a 32×32 opaque
// red texture and gives a warning; a later UpdateSettings with a good path replaces it.
//
// Threads: all on the video thread, or on the UI thread under the scene lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/image_source.h"
#include "sources/gif_animation.h"

class XElement;
class Texture;

class BitmapImageSource : public ImageSource {
public:
    explicit BitmapImageSource(XElement* data);
    ~BitmapImageSource() override;
    BitmapImageSource(const BitmapImageSource&) = delete;
    BitmapImageSource& operator=(const BitmapImageSource&) = delete;

    void Tick(float seconds) override;
    void Render(const Vect2& pos, const Vect2& size) override;
    Vect2 GetSize() const override { return fullSize; }
    void UpdateSettings() override;

    // For the owner's diagnostics and tests.
    Texture* GetTexture() const { return texture.get(); }
    bool IsAnimated() const { return bIsAnimatedGif; }
    bool IsShowingError() const { return bError; }
    size_t CurrentFrame() const { return playback.Frame(); }
    int Repetitions() const { return playback.Repetitions(); }
    uint32_t SpriteColor() const;

private:
    void ShowErrorTexture();

    std::unique_ptr<Texture> texture;
    Vect2 fullSize;
    XElement* data = nullptr;
    uint32_t opacity = 100;
    uint32_t color = 0xFFFFFFFF;
    bool bIsAnimatedGif = false;
    GifAnimation gif;     // holds the file's bytes while animated
    GifPlayback playback; // frame delays, current frame, repetitions, time into the frame
    bool bError = false;
};
