// Vertex data on GL: one buffer per attribute (positions, normals, colours, tangents, each
// texture-coordinate set), as the shaders' input slots expect them.
#pragma once

#include <memory>

#include "base/list.h"
#include "graphics/gl/gl_headers.h"
#include "graphics/graphics_system.h"

class D3D10VertexShader;

// One attribute stream for a draw: GL buffer (0 = none), attribute slot and layout.
struct VertexStream {
    GLuint buffer = 0;
    GLuint slot = 0;
    GLint components = 0;
    GLenum type = GL_FLOAT;
    GLboolean normalized = GL_FALSE;
    GLsizei stride = 0;
};

class D3D10VertexBuffer : public VertexBuffer {
public:
    ~D3D10VertexBuffer() override;
    void FlushBuffers() override;
    VBData* GetData() override;

    static std::unique_ptr<VertexBuffer> CreateVertexBuffer(std::unique_ptr<VBData> vbData,
                                                            bool bStatic);

    // The streams the shader reads, with the warnings for what the buffer lacks.
    void MakeBufferList(const D3D10VertexShader& shader, List<VertexStream>& streams) const;
    uint32_t NumVerts() const { return numVerts; }

private:
    D3D10VertexBuffer() = default;

    GLuint vertexBuffer = 0, normalBuffer = 0, colorBuffer = 0, tangentBuffer = 0;
    List<GLuint> UVBuffers;
    bool bDynamic = false;
    uint32_t numVerts = 0;
    std::unique_ptr<VBData> data; // dynamic buffers only
};
