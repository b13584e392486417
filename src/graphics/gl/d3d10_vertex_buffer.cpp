/*
 * Keeps each vertex attribute in a GL array buffer of its own and tells a draw how to read them.
 * CreateVertexBuffer uploads the lists of a VBData and fixes the vertex count from which later
 * sizes are computed. A dynamic buffer keeps that VBData: the caller edits the lists through
 * GetData, and FlushBuffers sends them to GL again. MakeBufferList pairs the buffers with the
 * attribute slots the vertex shader expects. Creating, flushing and destroying call GL, so they
 * need the context current on the calling thread.
 */
#include "graphics/gl/d3d10_vertex_buffer.h"

#include <cstring>

#include "base/log.h"
#include "graphics/gl/d3d10_shader.h"
#include "graphics/gl/d3d10_system.h"

namespace {

// Gives back a filled buffer with error at GL_NO_ERROR, or 0 with the GL error in error and
// nothing left allocated.
GLuint MakeBuffer(const void* data, size_t size, bool bStatic, GLenum& error) {
    GLuint buffer = 0;
    // GL holds an error until it is read. Leftovers of earlier calls are drained here, or the
    // check below would blame this upload for them and delete a good buffer.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size), data,
                 bStatic ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // glBufferData returns nothing, so running out of memory shows only here.
    error = glGetError();
    if (error != GL_NO_ERROR) {
        glDeleteBuffers(1, &buffer);
        return 0;
    }
    return buffer;
}

// Refills a dynamic buffer; the old contents are discarded.
bool Refill(GLuint buffer, const void* data, size_t size, GLenum& error) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Invalidating the whole buffer lets the driver hand out fresh storage instead of waiting for
    // draws that still read the old one. The bytes are undefined until written, so size must be
    // the full size the buffer was made with.
    void* p = glMapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(size),
                               GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (!p) {
        // error is written on this path alone; after a success the caller's value stands as it
        // was.
        error = glGetError();
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return false;
    }
    std::memcpy(p, data, size);
    glUnmapBuffer(GL_ARRAY_BUFFER);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

} // namespace

// Also runs for a half-built object when CreateVertexBuffer returns early, so names still at 0 are
// skipped. The active system, if there is one, is told before the GL names go.
D3D10VertexBuffer::~D3D10VertexBuffer() {
    if (D3D10System* system = D3D10System::Active())
        system->ForgetVertexBuffer(this);
    if (!UVBuffers.empty())
        glDeleteBuffers(GLsizei(UVBuffers.size()), UVBuffers.data());
    const GLuint buffers[] = {tangentBuffer, colorBuffer, normalBuffer, vertexBuffer};
    for (GLuint b : buffers)
        if (b)
            glDeleteBuffers(1, &b);
}

// Takes vbData over whatever the outcome. An optional list that is empty gets no buffer, and the
// name left at 0 is how FlushBuffers and MakeBufferList recognise an absent stream. If an upload
// fails, the return destroys vb, which deletes the buffers made so far.
std::unique_ptr<VertexBuffer> D3D10VertexBuffer::CreateVertexBuffer(std::unique_ptr<VBData> vbData,
                                                                    bool bStatic) {
    if (!vbData) {
        AppWarning("D3D10VertexBuffer::CreateVertexBuffer: vbData NULL");
        return nullptr;
    }
    std::unique_ptr<D3D10VertexBuffer> vb(new D3D10VertexBuffer);
    // Positions alone set the count. Upload sizes come from it and not from the other lists'
    // lengths, so each list that is filled must hold at least this many entries.
    vb->numVerts = uint32_t(vbData->VertList.size());
    const size_t n = vb->numVerts;
    GLenum err = GL_NO_ERROR;

    // Bytes per vertex are 16 for four floats, 4 for a packed colour and 8 for a coordinate pair:
    // 100 vertices take 1600, 400 and 800 bytes. The strides in MakeBufferList must agree with
    // these.
    vb->vertexBuffer = MakeBuffer(vbData->VertList.data(), n * 16, bStatic, err);
    if (!vb->vertexBuffer) {
        AppWarning("D3D10VertexBuffer::CreateVertexBuffer: Failed to create the vertex portion of "
                   "the vertex buffer, result = %08lX",
                   (unsigned long)err);
        return nullptr;
    }
    if (!vbData->NormalList.empty()) {
        vb->normalBuffer = MakeBuffer(vbData->NormalList.data(), n * 16, bStatic, err);
        if (!vb->normalBuffer) {
            AppWarning("D3D10VertexBuffer::CreateVertexBuffer: Failed to create the normal portion "
                       "of the vertex buffer, result = %08lX",
                       (unsigned long)err);
            return nullptr;
        }
    }
    if (!vbData->ColorList.empty()) {
        vb->colorBuffer = MakeBuffer(vbData->ColorList.data(), n * 4, bStatic, err);
        if (!vb->colorBuffer) {
            AppWarning("D3D10VertexBuffer::CreateVertexBuffer: Failed to create the color portion "
                       "of the vertex buffer, result = %08lX",
                       (unsigned long)err);
            return nullptr;
        }
    }
    if (!vbData->TangentList.empty()) {
        vb->tangentBuffer = MakeBuffer(vbData->TangentList.data(), n * 16, bStatic, err);
        if (!vb->tangentBuffer) {
            AppWarning("D3D10VertexBuffer::CreateVertexBuffer: Failed to create the tangent "
                       "portion of the vertex buffer, result = %08lX",
                       (unsigned long)err);
            return nullptr;
        }
    }
    // Buffers are pushed in list order, so UVBuffers[i] belongs to UVList[i]; FlushBuffers relies
    // on that pairing.
    for (size_t i = 0; i < vbData->UVList.size(); ++i) {
        GLuint b = MakeBuffer(vbData->UVList[i].data(), n * 8, bStatic, err);
        if (!b) {
            AppWarning("D3D10VertexBuffer::CreateVertexBuffer: Failed to create the texture vertex "
                       "%d portion of the vertex buffer, result = %08lX",
                       int(i), (unsigned long)err);
            return nullptr;
        }
        vb->UVBuffers.push_back(b);
    }
    vb->bDynamic = !bStatic;
    // For a static buffer vbData is freed on return, which is why GetData has nothing to give
    // there.
    if (vb->bDynamic)
        vb->data = std::move(vbData);
    return vb;
}

// Uploads again the streams that got a buffer at creation. It stops at the first failure: streams
// before it then hold the new data, those after it the old.
void D3D10VertexBuffer::FlushBuffers() {
    if (!bDynamic) {
        AppWarning("D3D10VertexBuffer::FlushBuffers: Cannot flush buffers on a non-dynamic vertex "
                   "buffer");
        return;
    }
    const size_t n = numVerts;
    // Stays GL_NO_ERROR when a list is too short, as Refill is not called then. A warning with
    // result 00000000 thus means a short list, not a GL failure.
    GLenum err = GL_NO_ERROR;
    // Lists shorter than the vertex count fixed at creation cannot be flushed safely.
    auto fits = [n](size_t have) { return have >= n; };
    // A longer list passes, but only its first n entries are sent: after growing from 100 to 120
    // vertices, 100 are uploaded.
    if (!fits(data->VertList.size()) || !Refill(vertexBuffer, data->VertList.data(), n * 16, err)) {
        AppWarning("D3D10VertexBuffer::FlushBuffers: failed to map vertex buffer, result = %08lX",
                   (unsigned long)err);
        return;
    }
    if (normalBuffer && (!fits(data->NormalList.size()) ||
                         !Refill(normalBuffer, data->NormalList.data(), n * 16, err))) {
        AppWarning("D3D10VertexBuffer::FlushBuffers: failed to map normal buffer, result = %08lX",
                   (unsigned long)err);
        return;
    }
    if (colorBuffer && (!fits(data->ColorList.size()) ||
                        !Refill(colorBuffer, data->ColorList.data(), n * 4, err))) {
        AppWarning("D3D10VertexBuffer::FlushBuffers: failed to map color buffer, result = %08lX",
                   (unsigned long)err);
        return;
    }
    if (tangentBuffer && (!fits(data->TangentList.size()) ||
                          !Refill(tangentBuffer, data->TangentList.data(), n * 16, err))) {
        AppWarning("D3D10VertexBuffer::FlushBuffers: failed to map tangent buffer, result = %08lX",
                   (unsigned long)err);
        return;
    }
    // Counts the buffers, not the lists: a set added since creation is ignored, a set removed
    // since then fails like a short one.
    for (size_t i = 0; i < UVBuffers.size(); ++i) {
        if (i >= data->UVList.size() || !fits(data->UVList[i].size()) ||
            !Refill(UVBuffers[i], data->UVList[i].data(), n * 8, err)) {
            AppWarning("D3D10VertexBuffer::FlushBuffers: failed to map texture vertex buffer %d, "
                       "result = %08lX",
                       int(i), (unsigned long)err);
            return;
        }
    }
}

// The lists stay owned by this object, so the pointer must not outlive it. Edits reach GL only
// with the next FlushBuffers.
VBData* D3D10VertexBuffer::GetData() {
    if (!bDynamic) {
        AppWarning("D3D10VertexBuffer::FlushBuffers: Cannot get vertex data of a non-dynamic "
                   "vertex buffer");
        return nullptr;
    }
    return data.get();
}

// Slots count up over what the shader declares, in a fixed order. With normals and two coordinate
// sets but no colours or tangents, positions get slot 0, normals 1 and the sets 2 and 3.
void D3D10VertexBuffer::MakeBufferList(const D3D10VertexShader& shader,
                                       List<VertexStream>& streams) const {
    streams.clear();
    GLuint slot = 0;
    streams.push_back({vertexBuffer, slot++, 4, GL_FLOAT, GL_FALSE, 16});
    // A stream the buffer lacks is left out; its slot stays reserved so the streams after
    // it still reach the inputs the shader declared for them.
    if (shader.bHasNormals) {
        if (normalBuffer)
            streams.push_back({normalBuffer, slot, 4, GL_FLOAT, GL_FALSE, 16});
        else
            AppWarning("Trying to use a vertex buffer without normals with a vertex shader that "
                       "requires normals");
        ++slot;
    }
    if (shader.bHasColors) {
        // 0xAARRGGBB words are B, G, R, A bytes in memory.
        if (colorBuffer)
            streams.push_back({colorBuffer, slot, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4});
        else
            AppWarning("Trying to use a vertex buffer without colors with a vertex shader that "
                       "requires colors");
        ++slot;
    }
    if (shader.bHasTangents) {
        if (tangentBuffer)
            streams.push_back({tangentBuffer, slot, 4, GL_FLOAT, GL_FALSE, 16});
        else
            AppWarning("Trying to use a vertex buffer without tangents with a vertex shader that "
                       "requires tangents");
        ++slot;
    }
    // All or nothing: two sets for a shader that wants three add no coordinate stream, while sets
    // beyond the shader's count are left unbound.
    if (shader.numTextureCoords) {
        if (UVBuffers.size() >= shader.numTextureCoords) {
            for (uint32_t i = 0; i < shader.numTextureCoords; ++i)
                streams.push_back({UVBuffers[i], slot + i, 2, GL_FLOAT, GL_FALSE, 8});
        } else {
            AppWarning("Trying to use a vertex buffer with insufficient texture coordinates "
                       "compared to the vertex shader requirements");
        }
    }
}
