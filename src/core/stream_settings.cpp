#include "core/stream_settings.h"

#include <array>
#include <cmath>

#include "base/strings.h"

uint32_t ClampBaseDimension(int value) {
    if (value < 129)
        return 128;
    if (value > 4096)
        return 4096;
    return static_cast<uint32_t>(value);
}

StreamSizes ComputeStreamSizes(int baseWidth, int baseHeight, float downscale) {
    StreamSizes s;
    s.baseCX = ClampBaseDimension(baseWidth);
    s.baseCY = ClampBaseDimension(baseHeight);
    s.scaleCX = static_cast<uint32_t>(float(s.baseCX) / downscale);
    s.scaleCY = static_cast<uint32_t>(float(s.baseCY) / downscale);
    s.outputCX = s.scaleCX & ~3u;
    s.outputCY = s.scaleCY & ~1u;
    return s;
}

std::optional<std::string> ConversionShaderFor(float downscale) {
    struct Entry {
        float factor;
        const char* file;
    };
    static constexpr std::array kShaders{
        Entry{1.0f, "shaders/DrawYUVTexture.pShader"},
        Entry{1.5f, "shaders/DownscaleYUV1.5.pShader"},
        Entry{2.0f, "shaders/DownscaleYUV2.pShader"},
        Entry{2.25f, "shaders/DownscaleYUV2.25.pShader"},
        Entry{3.0f, "shaders/DownscaleYUV3.pShader"},
    };
    for (const Entry& e : kShaders)
        if (std::fabs(downscale - e.factor) < 0.01f)
            return std::string(e.file);
    return std::nullopt;
}

std::string RecordingPath(const std::string& savePath, const std::tm& t,
                          const std::function<bool(const std::string&)>& exists) {
    std::string stem = savePath + FormattedString("/%u-%02u-%02u", unsigned(t.tm_year + 1900),
                                                  unsigned(t.tm_mon + 1), unsigned(t.tm_mday));
    std::string path = stem + ".MP4";
    for (unsigned n = 1; exists(path); ++n)
        path = stem + FormattedString(" (%02u).MP4", n);
    return path;
}

FrameBudget::FrameBudget(uint32_t fps_)
    : fps(fps_ == 0 ? 30 : fps_), frameTime(1000 / fps), extra(1000 - frameTime * fps) {}

uint32_t FrameBudget::Next() {
    accumulator += extra;
    if (accumulator > fps) {
        accumulator -= fps;
        return frameTime + 1;
    }
    return frameTime;
}
