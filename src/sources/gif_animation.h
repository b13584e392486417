// An animated GIF decoded one frame at a time, with our own compositing.
//
// Open reads the file's structure (screen size, frames, delays, disposal, loop count) and
// skips over the compressed pixel data, so nothing is decoded up front. DecodeFrame then
// builds the wanted frame on an RGBA canvas of the GIF's screen size, drawing each frame
// between the last one built and the wanted one with its transparency and applying each
// frame's disposal (keep, restore to transparent, restore to the previous image) before
// the next is drawn; going back (as at a loop) starts again from the first frame.
//
// Not thread-safe: one owner drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GifFrameInfo {
    int left = 0, top = 0, width = 0, height = 0; // on the screen
    int disposal = 0;          // 0/1 keep, 2 restore to transparent, 3 restore previous
    int transparentIndex = -1; // -1: none
    int delayHundredths = 0;
    bool bInterlaced = false;
};

class GifAnimation {
public:
    // Sizes beyond these are refused rather than allocated.
    static constexpr int kMaxSide = 8192;
    static constexpr int64_t kMaxPixels = int64_t(4096) * 4096;

    GifAnimation();
    ~GifAnimation();
    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;

    // Takes the file's bytes and reads its structure to the end. False, with the reason in
    // `error`, for anything that is not a whole GIF with at least one frame.
    bool Open(std::vector<uint8_t> bytes, std::string& error);
    // Lets go of the file's bytes and every frame.
    void Close();

    int Width() const { return width; }
    int Height() const { return height; }
    size_t FrameCount() const { return frames.size(); }
    const GifFrameInfo& Frame(size_t index) const { return frames[index]; }
    // How many times the animation plays: the NETSCAPE extension stores the repeats after
    // the first play (ImageMagick's "-loop 2" stores 1), so this is that count plus one;
    // 0 (stored 0) is forever; 1 when the file has no such extension.
    int LoopCount() const { return loopCount; }
    // Seconds the frame is shown. A delay of 0 shows for 0.1 s, as browsers do: an
    // animation of zero delays would otherwise never let time pass.
    float FrameDelay(size_t index) const;
    std::vector<float> FrameDelays() const;

    // Makes frame `index` the current image. False, with the reason, on a decoding fault
    // (the canvas then holds what could be drawn).
    bool DecodeFrame(size_t index, std::string& error);
    // The frame the canvas shows, or -1 before the first DecodeFrame.
    int CurrentFrame() const { return current; }
    // RGBA bytes, Width() × 4 a row; straight alpha, transparent where no frame drew.
    const uint8_t* Pixels() const { return canvas.data(); }

private:
    struct Decoder;
    bool Restart(std::string& error);
    bool DecodeNext(std::string& error);

    std::vector<uint8_t> file;
    std::vector<GifFrameInfo> frames;
    int width = 0, height = 0;
    int loopCount = 1;
    std::unique_ptr<Decoder> decoder; // reads the frames in order
    size_t nextFrame = 0;             // the frame the decoder reads next
    int current = -1;
    std::vector<uint8_t> canvas, previous;
};

// Which frame of an animation shows as time passes, by frame delays and loop count.
class GifPlayback {
public:
    // loopCount: plays before the last frame is held; 0, or 0xFFFF and above, is forever.
    void Reset(std::vector<float> frameDelays, int loopCount);
    // Adds the seconds; true when another frame is now current. One call may pass over
    // several frames.
    bool Tick(float seconds);
    size_t Frame() const { return frame; }
    int Repetitions() const { return repetitions; }
    bool Finished() const { return limit > 0 && repetitions >= limit; }

private:
    std::vector<float> delays;
    float total = 0.0f;
    int limit = 0;
    size_t frame = 0;
    int repetitions = 0;
    float time = 0.0f;
};
