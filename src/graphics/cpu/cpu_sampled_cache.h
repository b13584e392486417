// Sampled pixels of pictures that are drawn scaled and do not change (an image source at
// its place in the scene): bilinear sampling is most of such a draw, and it gives the same
// pixels every frame. A draw is kept the second time it is seen unchanged, so a picture
// that changes every frame (a camera, a capture) costs nothing extra.
#pragma once

#include <pixman.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class CPUTexture;

// Everything the kept pixels depend on: the texture's content, the view sampled (as it is,
// premultiplied or opaque), pixman's sampling state, the draw's alpha and the target
// rectangle.
struct SampledKey {
    const CPUTexture* texture = nullptr;
    uint64_t generation = 0;
    int view = 0;
    pixman_transform_t transform{};
    pixman_filter_t filter = PIXMAN_FILTER_NEAREST;
    pixman_repeat_t repeat = PIXMAN_REPEAT_NONE;
    uint32_t alpha = 255; // the draw's, multiplied in
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool operator==(const SampledKey& other) const;
};

class SampledCache {
public:
    SampledCache() = default;
    ~SampledCache();
    SampledCache(const SampledCache&) = delete;
    SampledCache& operator=(const SampledCache&) = delete;

    // The rectangle's sampled (premultiplied) pixels as an image at (0, 0), when this draw
    // was seen before unchanged; null when the draw is new, or too large to keep, and the
    // caller draws as usual. `bMake`: the image is new, and the caller fills it first (the
    // sampled source composited into it with PIXMAN_OP_SRC).
    pixman_image_t* Find(const SampledKey& key, bool& bMake);
    // The texture is going: its pixels are dropped, and a later texture at its address
    // never finds them.
    void Forget(const CPUTexture* texture);

    // Entries kept, and the largest rectangle kept (a full 1080p frame).
    static constexpr size_t kEntries = 4;
    static constexpr int64_t kMaxPixels = 1920 * 1080;

private:
    struct Entry {
        SampledKey key;
        bool bSeen = false, bMade = false;
        uint64_t lastUse = 0;
        std::vector<uint32_t> pixels;
        pixman_image_t* image = nullptr;
    };
    void Drop(Entry& entry);

    std::array<Entry, kEntries> entries;
    uint64_t uses = 0;
};
