// The pure rules of a session's set-up: sizes, the conversion shader, the recording name and
// the frame budgets. Kept apart from the session so each rule can be checked on its own.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

struct StreamSizes {
    uint32_t baseCX = 0, baseCY = 0;     // 128..4096
    uint32_t scaleCX = 0, scaleCY = 0;   // base / downscale, truncated
    uint32_t outputCX = 0, outputCY = 0; // width to a multiple of 4, height to a multiple of 2
};

// Values below 129 become 128, above 4096 become 4096.
uint32_t ClampBaseDimension(int value);
StreamSizes ComputeStreamSizes(int baseWidth, int baseHeight, float downscale);

// "shaders/DrawYUVTexture.pShader" for 1.0, "shaders/DownscaleYUV1.5.pShader" for 1.5, and so
// on for 2, 2.25 and 3 (equal within 0.01); nullopt for any other factor.
std::optional<std::string> ConversionShaderFor(float downscale);

// savePath + "/YYYY-MM-DD.MP4"; when that exists, "YYYY-MM-DD (01).MP4", (02), ... — the first
// name `exists` does not know.
std::string RecordingPath(const std::string& savePath, const std::tm& localTime,
                          const std::function<bool(const std::string&)>& exists);

// Frame budgets of whole milliseconds that add up to 1000 every second: frameTime = 1000 / fps,
// and one extra millisecond on the frames where the remainder has piled up past fps.
class FrameBudget {
public:
    explicit FrameBudget(uint32_t fps);
    uint32_t FrameTime() const { return frameTime; }
    // The budget of the next frame.
    uint32_t Next();

private:
    uint32_t fps;
    uint32_t frameTime;
    uint32_t extra;
    uint32_t accumulator = 0;
};
