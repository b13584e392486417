// Recording outputs: the session hands them the same packets it sends to the network.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "video/encoder.h"

class OutputHost;

class VideoFileStream {
public:
    // Finishes the file (patches its sizes and, for MP4, writes the index).
    virtual ~VideoFileStream() = default;
    virtual void AddPacket(const uint8_t* data, uint32_t size, uint32_t timestamp,
                           PacketType type) = 0;
};

// Null when the file cannot be created. The host must outlive the stream.
std::unique_ptr<VideoFileStream> CreateFLVFileStream(OutputHost& host, const std::string& path);
std::unique_ptr<VideoFileStream> CreateMP4FileStream(OutputHost& host, const std::string& path);
