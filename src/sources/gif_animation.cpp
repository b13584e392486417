/*
 * Reads a GIF held in memory in two passes and works out which frame to show at a given time. Open
 * walks the records once, leaving the pixels compressed, to gather each frame's rectangle, delay
 * and disposal and the loop count; DecodeFrame then opens the same bytes again and draws frames in
 * file order onto one RGBA canvas. Each frame builds on the canvas left by the one before, so
 * stepping back means starting again from the first. Open must succeed before frames are decoded.
 * GifPlayback touches no pixels: it turns elapsed seconds into a frame index from the delays and
 * loop count.
 */
#include "sources/gif_animation.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/strings.h"

namespace {

// The bytes are borrowed, and giflib keeps this struct's address as its UserData, so both must
// outlive the GifFileType opened on it.
struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};

// At the end of the bytes this returns fewer than asked, then 0, which giflib reports as a read
// error; a truncated file therefore fails instead of reading past the vector.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* reader = static_cast<Reader*>(gif->UserData);
    const size_t left = reader->bytes->size() - reader->pos;
    const size_t n = std::min(left, size_t(std::max(length, 0)));
    if (n > 0)
        std::memcpy(out, reader->bytes->data() + reader->pos, n);
    reader->pos += n;
    return int(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// GifErrorString returns null for codes it doesn't know, so the number is shown instead.
std::string GifError(int code) {
    const char* text = GifErrorString(code);
    return text ? text : FormattedString("giflib error %d", code);
}

GifPtr OpenGif(Reader& reader, std::string& error) {
    int code = 0;
    GifPtr gif(DGifOpen(&reader, ReadFromMemory, &code));
    if (!gif)
        error = GifError(code);
    return gif;
}

// Reads past the compressed data of the image whose descriptor was just read.
bool SkipImageData(GifFileType* gif) {
    // The blocks are passed over without decompression, which keeps the scan in Open cheap. A null
    // block marks the end of the image data.
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
        return false;
    while (block) {
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
            return false;
    }
    return true;
}

// Fetches the first sub-block only: data[0] is its length and the content starts at data[1]; data
// is null for an empty extension. The caller must read on with DGifGetExtensionNext until null
// before asking for the next record.
bool SkipExtension(GifFileType* gif, int& code, GifByteType*& data) {
    if (DGifGetExtension(gif, &code, &data) == GIF_ERROR)
        return false;
    return true;
}

} // namespace

// Members are destroyed in reverse order, so gif closes while the reader it points to still
// exists.
struct GifAnimation::Decoder {
    Reader reader;
    GifPtr gif;
    std::vector<GifPixelType> line;
};

GifAnimation::GifAnimation() = default;
GifAnimation::~GifAnimation() = default;

void GifAnimation::Close() {
    decoder.reset();
    file = {};
    frames = {};
    canvas = {};
    previous = {};
    current = -1;
    nextFrame = 0;
    loopCount = 1;
    width = height = 0;
}

bool GifAnimation::Open(std::vector<uint8_t> bytes, std::string& error) {
    Close();
    file = std::move(bytes);

    Reader reader{&file};
    GifPtr gif = OpenGif(reader, error);
    if (!gif)
        return false;
    width = gif->SWidth;
    height = gif->SHeight;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        int64_t(width) * height > kMaxPixels) {
        error = FormattedString("unsupported screen size %dx%d", width, height);
        return false;
    }
    // A control extension applies to the next image only, so this is copied into that frame and
    // then reset; otherwise one frame's delay or transparency would leak into later ones.
    GifFrameInfo pending; // what the last graphics control extension said
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            error = GifError(gif->Error);
            return false;
        }
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
                error = GifError(gif->Error);
                return false;
            }
            const GifImageDesc& desc = gif->Image;
            if (!desc.ColorMap && !gif->SColorMap) {
                error = FormattedString("frame %zu has no colour table", frames.size());
                return false;
            }
            GifFrameInfo info = pending;
            info.left = desc.Left;
            info.top = desc.Top;
            info.width = desc.Width;
            info.height = desc.Height;
            info.bInterlaced = desc.Interlace;
            if (!SkipImageData(gif.get())) {
                error = GifError(gif->Error);
                return false;
            }
            frames.push_back(info);
            pending = GifFrameInfo();
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* data = nullptr;
            if (!SkipExtension(gif.get(), code, data)) {
                error = GifError(gif->Error);
                return false;
            }
            bool bNetscape = false;
            // The length is checked before data[1] to data[4] are read. A packed byte of 0x09
            // gives disposal 2 (bits 2 to 4) and a set transparency bit; delay bytes 0x2C, 0x01
            // give 44 + 256 = 300 hundredths.
            if (code == GRAPHICS_EXT_FUNC_CODE && data && data[0] >= 4) {
                pending.disposal = (data[1] >> 2) & 7;
                pending.delayHundredths = data[2] | (data[3] << 8);
                pending.transparentIndex = (data[1] & 1) ? data[4] : -1;
            } else if (code == APPLICATION_EXT_FUNC_CODE && data && data[0] == 11) {
                bNetscape = std::memcmp(data + 1, "NETSCAPE2.0", 11) == 0 ||
                            std::memcmp(data + 1, "ANIMEXTS1.0", 11) == 0;
            }
            for (;;) {
                if (DGifGetExtensionNext(gif.get(), &data) == GIF_ERROR) {
                    error = GifError(gif->Error);
                    return false;
                }
                if (!data)
                    break;
                if (bNetscape && data[0] >= 3 && data[1] == 1) {
                    const int repeats = data[2] | (data[3] << 8);
                    // The file counts repeats after the first play, while loopCount counts plays:
                    // 3 repeats become 4 plays, and 0 stays 0, meaning endless.
                    loopCount = repeats == 0 ? 0 : repeats + 1;
                    bNetscape = false;
                }
            }
        } else {
            error = "unknown record";
            return false;
        }
    }
    if (frames.empty()) {
        error = "no frames";
        return false;
    }
    return true;
}

float GifAnimation::FrameDelay(size_t index) const {
    const int hundredths = frames[index].delayHundredths;
    return hundredths == 0 ? 0.1f : float(hundredths * 0.01);
}

std::vector<float> GifAnimation::FrameDelays() const {
    std::vector<float> delays(frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        delays[i] = FrameDelay(i);
    return delays;
}

// The decoder lives on the heap, so the reader's address given to giflib stays put. The canvas
// starts fully transparent, and current = -1 says no frame has been drawn yet.
bool GifAnimation::Restart(std::string& error) {
    decoder = std::make_unique<Decoder>();
    decoder->reader.bytes = &file;
    decoder->gif = OpenGif(decoder->reader, error);
    if (!decoder->gif) {
        decoder.reset();
        return false;
    }
    canvas.assign(size_t(width) * height * 4, 0);
    previous.clear();
    nextFrame = 0;
    current = -1;
    return true;
}

// With frame 4 on the canvas, asking for 6 decodes 5 and 6, while asking for 2 restarts and
// decodes 0, 1 and 2. Asking for 4 again costs nothing.
bool GifAnimation::DecodeFrame(size_t index, std::string& error) {
    if (index >= frames.size()) {
        error = FormattedString("no frame %zu", index);
        return false;
    }
    if (int(index) == current)
        return true;
    if (!decoder || int(index) < current) {
        if (!Restart(error))
            return false;
    }
    while (nextFrame <= index) {
        if (!DecodeNext(error)) {
            decoder.reset(); // the next call starts over
            return false;
        }
    }
    return true;
}

bool GifAnimation::DecodeNext(std::string& error) {
    GifFileType* gif = decoder->gif.get();
    // Undo the frame shown so far as its disposal asks, before the next one is drawn.
    if (current >= 0) {
        const GifFrameInfo& shown = frames[size_t(current)];
        // Disposal 2 clears the frame's rectangle to transparent, not to the file's background
        // colour. The edges are clamped because a frame may overhang the screen: left 90 and width
        // 20 on a 100-wide canvas clear columns 90 to 99.
        if (shown.disposal == 2) {
            const int x0 = std::clamp(shown.left, 0, width);
            const int x1 = std::clamp(shown.left + shown.width, 0, width);
            const int y0 = std::clamp(shown.top, 0, height);
            const int y1 = std::clamp(shown.top + shown.height, 0, height);
            for (int y = y0; y < y1; ++y)
                std::fill(canvas.begin() + (size_t(y) * width + x0) * 4,
                          canvas.begin() + (size_t(y) * width + x1) * 4, 0);
        } else if (shown.disposal == 3 && !previous.empty()) {
            canvas = previous;
        }
    }
    // The copy for disposal 3 must be taken after the previous frame was undone and before this
    // one is drawn, as it is what the canvas returns to.
    const GifFrameInfo& info = frames[nextFrame];
    if (info.disposal == 3)
        previous = canvas;

    // Extensions are skipped here because Open already stored their values; frames[nextFrame]
    // matches the next image since both passes meet the images in the same order.
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            error = GifError(gif->Error);
            return false;
        }
        if (type == IMAGE_DESC_RECORD_TYPE)
            break;
        if (type != EXTENSION_RECORD_TYPE) {
            error = "the file ended before the frame";
            return false;
        }
        int code = 0;
        GifByteType* data = nullptr;
        if (DGifGetExtension(gif, &code, &data) == GIF_ERROR) {
            error = GifError(gif->Error);
            return false;
        }
        while (data) {
            if (DGifGetExtensionNext(gif, &data) == GIF_ERROR) {
                error = GifError(gif->Error);
                return false;
            }
        }
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        error = GifError(gif->Error);
        return false;
    }
    const ColorMapObject* colours = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!colours) {
        error = "frame without colour table";
        return false;
    }
    // An empty frame draws nothing, but its data must still be consumed to leave giflib at the
    // next record.
    if (info.width <= 0 || info.height <= 0) {
        if (!SkipImageData(gif)) {
            error = GifError(gif->Error);
            return false;
        }
    } else {
        decoder->line.resize(size_t(info.width));
        // Interlaced rows arrive in four passes: every 8th from 0, every 8th from 4,
        // every 4th from 2, every 2nd from 1.
        static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        // For an interlaced frame 10 rows high the rows arrive as 0, 8, then 4, then 2, 6, then 1,
        // 3, 5, 7, 9.
        const int passes = info.bInterlaced ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = info.bInterlaced ? kStart[pass] : 0;
            const int step = info.bInterlaced ? kStep[pass] : 1;
            for (int row = start; row < info.height; row += step) {
                if (DGifGetLine(gif, decoder->line.data(), info.width) == GIF_ERROR) {
                    error = GifError(gif->Error);
                    return false;
                }
                // Rows outside the canvas are still decompressed, since the rows after them depend
                // on the stream position; only the drawing is skipped.
                const int y = info.top + row;
                if (y < 0 || y >= height)
                    continue;
                for (int col = 0; col < info.width; ++col) {
                    const int x = info.left + col;
                    // A transparent pixel leaves the canvas as it was, so earlier frames show
                    // through. Without transparency the index is -1, which no pixel value equals.
                    const int index = decoder->line[size_t(col)];
                    if (x < 0 || x >= width || index == info.transparentIndex)
                        continue;
                    uint8_t* pixel = &canvas[(size_t(y) * width + x) * 4];
                    if (index >= colours->ColorCount) {
                        // Outside the table: what browsers show, opaque black.
                        pixel[0] = pixel[1] = pixel[2] = 0;
                    } else {
                        const GifColorType& c = colours->Colors[index];
                        pixel[0] = c.Red;
                        pixel[1] = c.Green;
                        pixel[2] = c.Blue;
                    }
                    pixel[3] = 255;
                }
            }
        }
    }
    // Advanced only once the whole frame is drawn, so current names the frame whose disposal the
    // next call applies.
    current = int(nextFrame);
    ++nextFrame;
    return true;
}

void GifPlayback::Reset(std::vector<float> frameDelays, int loopCount) {
    delays = std::move(frameDelays);
    total = 0.0f;
    for (float& delay : delays) {
        if (!(delay > 0.0f))
            delay = 0.1f; // a frame that takes no time would stop time passing
        total += delay;
    }
    // Zero means endless. Very large counts are taken as endless too, including the 65536 that
    // Open derives from the largest repeat count.
    limit = loopCount >= 0xFFFF ? 0 : std::max(loopCount, 0);
    frame = 0;
    repetitions = 0;
    time = 0.0f;
}

// time is counted from the start of the current frame. With delays 0.1 and 0.2, frame 0 and time
// 0.05, a tick of 0.1 gives 0.15, which moves to frame 1 with 0.05 left over.
bool GifPlayback::Tick(float seconds) {
    if (delays.empty() || Finished())
        return false;
    time += seconds;
    // This also bounds the loop below after a long pause. With a play limit it is left out,
    // because each wrap has to be counted.
    if (limit == 0 && time > total)
        time = std::fmod(time, total); // whole plays change nothing when looping forever
    size_t index = frame;
    while (time > delays[index]) {
        time -= delays[index];
        if (++index < delays.size())
            continue;
        // With a limit of 2, the first wrap returns to frame 0 and the second stops on the last
        // frame, which stays shown.
        if (limit > 0 && ++repetitions >= limit) {
            index = delays.size() - 1;
            break;
        }
        index = 0;
    }
    // False also when a long tick wraps round to the frame already shown.
    const bool bChanged = index != frame;
    frame = index;
    return bChanged;
}
