// The engine's side of the outputs: the encoders' headers, the stream format, where a failed
// connection is reported, and the failure text kept for the host.
#pragma once

#include "output/output_host.h"

class Zundra;

class SessionOutputHost final : public OutputHost {
public:
    explicit SessionOutputHost(Zundra& engine_) : engine(engine_) {}
    void GetAudioHeaders(DataPacket& packet) override;
    void GetVideoHeaders(DataPacket& packet) override;
    OutputFormat GetOutputFormat() override;
    void SetStreamFailureText(const std::string& text) override;
    void SetStreamFailureDetail(const std::string& text) override;
    void RequestKeyframe() override;
    bool VideoRateFollowsLink() override;
    std::optional<uint32_t> MediaTime() override;
    void SetVideoBitRate(uint32_t kbps) override;
    WindowMessageSink* MainWindow() override;

private:
    Zundra& engine;
};
