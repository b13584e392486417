/*
 * Picks the mode to start from those a device lists. CameraSizes merges the modes of all layouts
 * into one list of sizes; ChooseCameraMode takes a size from it, then goes through the modes again
 * for the layout and duration. Nothing is kept between calls.
 */
#include "camera_modes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// How far two frame durations lie apart, as a ratio (so 30 against 25 frames per second
// counts the same at any rate).
double Distance(int64_t a, int64_t b) {
    // Zero or less has no logarithm. 1e9 lies beyond any real pair, whose result stays below 44
    // for 64-bit values.
    if (a <= 0 || b <= 0)
        return a == b ? 0.0 : 1e9;
    // 333333 against 400000 gives about 0.18, and so does 400000 against 480000.
    return std::fabs(std::log(double(a) / double(b)));
}

int64_t NearestInterval(const std::vector<int64_t>& intervals, int64_t wanted) {
    if (intervals.empty())
        return 0;
    // The first entry is the fastest only because the list comes shortest first.
    if (wanted <= 0)
        return intervals.front();
    int64_t best = intervals.front();
    for (int64_t i : intervals)
        if (Distance(i, wanted) < Distance(best, wanted))
            best = i;
    return best;
}

} // namespace

std::vector<CameraSize> CameraSizes(const std::vector<CameraMode>& modes) {
    std::vector<CameraSize> sizes;
    for (const CameraMode& mode : modes) {
        if (mode.width <= 0 || mode.height <= 0)
            continue;
        auto it = std::find_if(sizes.begin(), sizes.end(), [&](const CameraSize& s) {
            return s.width == mode.width && s.height == mode.height;
        });
        // insert may move the vector's storage, so the iterator is taken anew from its result.
        if (it == sizes.end())
            it = sizes.insert(sizes.end(), CameraSize{mode.width, mode.height, {}});
        it->intervals.insert(it->intervals.end(), mode.intervals.begin(), mode.intervals.end());
    }
    for (CameraSize& s : sizes) {
        // unique drops only neighbouring duplicates, so the sort has to come first.
        std::sort(s.intervals.begin(), s.intervals.end());
        s.intervals.erase(std::unique(s.intervals.begin(), s.intervals.end()), s.intervals.end());
    }
    // Sizes of equal area keep the device's order.
    std::stable_sort(sizes.begin(), sizes.end(), [](const CameraSize& a, const CameraSize& b) {
        return int64_t(a.width) * a.height > int64_t(b.width) * b.height;
    });
    return sizes;
}

bool ChooseCameraMode(const std::vector<CameraMode>& modes, const CameraRequest& request,
                      CameraChoice& choice) {
    const std::vector<CameraSize> sizes = CameraSizes(modes);
    if (sizes.empty())
        return false;
    const CameraSize* size = &sizes.front();
    if (request.width > 0 && request.height > 0) {
        const int64_t wanted = int64_t(request.width) * request.height;
        // For 1000 x 700 (700000 pixels), 1280 x 720 is 221600 away and 800 x 600 is 220000 away,
        // so the smaller wins. On a tie the earlier, larger size stays.
        for (const CameraSize& s : sizes) {
            if (s.width == request.width && s.height == request.height) {
                size = &s;
                break;
            }
            if (std::llabs(int64_t(s.width) * s.height - wanted) <
                std::llabs(int64_t(size->width) * size->height - wanted))
                size = &s;
        }
    }
    bool bFound = false;
    double bestDistance = 0;
    for (const CameraMode& mode : modes) {
        if (mode.width != size->width || mode.height != size->height)
            continue;
        const int64_t interval = NearestInterval(mode.intervals, request.interval);
        // Without a wanted duration the duration itself is the distance, so the shortest wins; a
        // mode that lists none gets 1e9.
        const double distance = request.interval > 0 ? Distance(interval, request.interval)
                                                     : (interval > 0 ? double(interval) : 1e9);
        // choice is read only once bFound is set, so it holds the best mode so far. With both
        // layouts at 333333, YUYV replaces an MJPEG mode listed before it and is not replaced by
        // one listed after.
        const bool bBetter = !bFound || distance < bestDistance ||
                             (distance == bestDistance && mode.format == CameraPixelFormat::YUYV &&
                              choice.format != CameraPixelFormat::YUYV);
        if (bBetter) {
            choice = {mode.format, mode.width, mode.height, interval};
            bestDistance = distance;
            bFound = true;
        }
    }
    return bFound;
}
