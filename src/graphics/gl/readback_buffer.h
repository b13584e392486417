// Read-back of a render target through a pixel-buffer object: CopyFrom queues the copy
// into the buffer, Map (a frame later on a real GPU, when the copy has finished) reads it.
#pragma once

#include <memory>

#include "graphics/gl/gl_headers.h"
#include "graphics/graphics_system.h"

class D3D10ReadbackBuffer : public ReadbackBuffer {
public:
    ~D3D10ReadbackBuffer() override;
    static std::unique_ptr<ReadbackBuffer> Create(uint32_t width, uint32_t height);

    uint32_t Width() const override { return width; }
    uint32_t Height() const override { return height; }
    bool CopyFrom(Texture* renderTarget) override;
    bool Map(const uint8_t*& data, uint32_t& pitch) override;
    void Unmap() override;

private:
    D3D10ReadbackBuffer() = default;
    GLuint buffer = 0;
    GLsync fence = nullptr;
    uint32_t width = 0, height = 0;
    bool bHasFrame = false;
    bool bMapped = false;
};
