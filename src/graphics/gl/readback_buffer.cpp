/*
 * Moves a rendered frame from the GPU to CPU memory through one pixel-pack buffer. CopyFrom makes
 * glReadPixels write into that buffer and leaves a fence behind; Map waits on the fence and hands
 * out a pointer to the rows, which holds until Unmap or the next CopyFrom. The GL calls need the
 * context current on the calling thread, in the destructor too.
 */
#include "graphics/gl/readback_buffer.h"

#include "base/log.h"
#include "graphics/gl/d3d10_system.h"
#include "graphics/gl/d3d10_texture.h"

D3D10ReadbackBuffer::~D3D10ReadbackBuffer() {
    if (bMapped) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    if (fence)
        glDeleteSync(fence);
    if (buffer)
        glDeleteBuffers(1, &buffer);
}

std::unique_ptr<ReadbackBuffer> D3D10ReadbackBuffer::Create(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) {
        AppWarning("D3D10ReadbackBuffer::Create: invalid size %ux%u", width, height);
        return nullptr;
    }
    std::unique_ptr<D3D10ReadbackBuffer> rb(new D3D10ReadbackBuffer);
    rb->width = width;
    rb->height = height;
    // Drains errors left by earlier GL calls, so the check below reports only the buffer's own
    // creation.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenBuffers(1, &rb->buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, rb->buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(size_t(width) * height * 4), nullptr,
                 GL_STREAM_READ);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (GLenum err = glGetError(); err != GL_NO_ERROR) {
        AppWarning("D3D10ReadbackBuffer::Create: could not create the pixel buffer, result = "
                   "%08lX",
                   (unsigned long)err);
        // The destructor of `rb` deletes the buffer name that was already generated.
        return nullptr;
    }
    return rb;
}

bool D3D10ReadbackBuffer::CopyFrom(Texture* renderTarget) {
    auto* source = static_cast<D3D10Texture*>(renderTarget);
    if (!source || !source->IsRenderTarget() || source->Width() != width ||
        source->Height() != height) {
        AppWarning("D3D10ReadbackBuffer::CopyFrom: the source must be a %ux%u render target", width,
                   height);
        return false;
    }
    // GL refuses to write into a mapped buffer, so a mapping still open ends here and its pointer
    // becomes invalid.
    if (bMapped)
        Unmap();
    GLint previousRead = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source->Framebuffer());
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    // Alignment 4 and row length 0 pack the rows without gaps, which the pitch of width * 4 in Map
    // relies on: 1280 pixels give 5120 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // With a pack buffer bound, the null pointer is offset 0 in that buffer, not a client address.
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    // A fence not yet consumed by Map belongs to an older copy; the new one covers this copy.
    if (fence)
        glDeleteSync(fence);
    fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    bHasFrame = true;
    return true;
}

bool D3D10ReadbackBuffer::Map(const uint8_t*& data, uint32_t& pitch) {
    // Unmap leaves bHasFrame set, so the same frame can be mapped again, then without a fence to
    // wait on.
    if (!bHasFrame || bMapped)
        return false;
    if (fence) {
        // The flush bit submits the fence to the GPU, as it might otherwise never signal; the
        // timeout is in nanoseconds, so the wait lasts one second at most.
        glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(1000) * 1000 * 1000);
        glDeleteSync(fence);
        fence = nullptr;
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    void* p = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(size_t(width) * height * 4),
                               GL_MAP_READ_BIT);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (!p) {
        AppWarning("D3D10ReadbackBuffer::Map: map failed, result = %08lX",
                   (unsigned long)glGetError());
        return false;
    }
    bMapped = true;
    data = static_cast<const uint8_t*>(p);
    pitch = width * 4;
    return true;
}

void D3D10ReadbackBuffer::Unmap() {
    if (!bMapped)
        return;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    bMapped = false;
}
