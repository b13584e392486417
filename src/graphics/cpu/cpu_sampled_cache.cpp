#include "graphics/cpu/cpu_sampled_cache.h"

#include <algorithm>
#include <cstring>

bool SampledKey::operator==(const SampledKey& other) const {
    return texture == other.texture && generation == other.generation && view == other.view &&
           std::memcmp(&transform, &other.transform, sizeof(transform)) == 0 &&
           filter == other.filter && repeat == other.repeat && alpha == other.alpha &&
           x0 == other.x0 && y0 == other.y0 && x1 == other.x1 && y1 == other.y1;
}

SampledCache::~SampledCache() {
    for (Entry& entry : entries)
        Drop(entry);
}

void SampledCache::Drop(Entry& entry) {
    if (entry.image)
        pixman_image_unref(entry.image);
    entry.image = nullptr;
    entry.bSeen = entry.bMade = false;
    entry.key = {};
}

pixman_image_t* SampledCache::Find(const SampledKey& key, bool& bMake) {
    bMake = false;
    const int width = key.x1 - key.x0, height = key.y1 - key.y0;
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels)
        return nullptr;
    ++uses;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.bSeen && e.key == key; });
    if (it == entries.end()) {
        // A new draw, or one whose texture changed since: remember it in the place of the
        // texture's draw of older content where there is one, so a picture that changes
        // every frame holds one entry and never gets pixels.
        it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
            return e.bSeen && e.key.texture == key.texture && e.key.generation != key.generation;
        });
        if (it == entries.end())
            it = std::min_element(
                entries.begin(), entries.end(),
                [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        if (it->image) {
            pixman_image_unref(it->image);
            it->image = nullptr;
        }
        it->key = key;
        it->bSeen = true;
        it->bMade = false;
        it->lastUse = uses;
        return nullptr;
    }
    it->lastUse = uses;
    if (!it->bMade) {
        // Grown only: an entry reused for a rectangle no larger allocates nothing.
        it->pixels.resize(std::max(it->pixels.size(), size_t(width) * height));
        if (it->image)
            pixman_image_unref(it->image);
        it->image = pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, width, height,
                                                      it->pixels.data(), width * 4);
        if (!it->image)
            return nullptr;
        it->bMade = true;
        bMake = true;
    }
    return it->image;
}

void SampledCache::Forget(const CPUTexture* texture) {
    for (Entry& entry : entries)
        if (entry.bSeen && entry.key.texture == texture) {
            Drop(entry);
            entry.pixels = {};
        }
}
