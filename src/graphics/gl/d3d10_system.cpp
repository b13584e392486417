/*
 * Holds the GL state of the graphics system and draws with it. The Load and Set methods remember
 * what is bound, so that repeated calls cost nothing, and pass changes on to GL; Draw then gathers
 * shader parameters, finds or links the program for the current shader pair, uploads changed
 * uniforms and issues the draw. Positions, viewports and scissor rectangles are kept with the top
 * row first and converted only when they go to GL for a real window. The remembered pointers are
 * not owned, so the Forget methods have to clear them before an object goes away.
 */
#include "graphics/gl/d3d10_system.h"

#include <cstring>

#include "app/settings.h"
#include "base/log.h"
#include "graphics/gl/d3d10_sampler_state.h"
#include "graphics/gl/gl.h"
#include "graphics/gl/readback_buffer.h"

D3D10System* D3D10System::active = nullptr;

namespace {

// Marks a coordinate as not given. DrawSpriteEx tests it in pairs, so a pair is replaced only when
// both of its values equal this one.
constexpr float kSentinel = -998.0f;

// The two factor types read the constant blend colour, which ApplyBlendState loads from
// curBlendFactor. A value outside the list falls through to GL_ONE.
GLenum GLBlend(BlendType type) {
    switch (type) {
    case BlendType::Zero:
        return GL_ZERO;
    case BlendType::One:
        return GL_ONE;
    case BlendType::SrcColor:
        return GL_SRC_COLOR;
    case BlendType::InvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case BlendType::SrcAlpha:
        return GL_SRC_ALPHA;
    case BlendType::InvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BlendType::DstColor:
        return GL_DST_COLOR;
    case BlendType::InvDstColor:
        return GL_ONE_MINUS_DST_COLOR;
    case BlendType::DstAlpha:
        return GL_DST_ALPHA;
    case BlendType::InvDstAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case BlendType::Factor:
        return GL_CONSTANT_COLOR;
    case BlendType::InvFactor:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}

// A value outside the list is drawn as separate triangles.
GLenum GLTopology(DrawMode mode) {
    switch (mode) {
    case DrawMode::Points:
        return GL_POINTS;
    case DrawMode::Lines:
        return GL_LINES;
    case DrawMode::LineStrip:
        return GL_LINE_STRIP;
    case DrawMode::Triangles:
        return GL_TRIANGLES;
    case DrawMode::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    }
    return GL_TRIANGLES;
}

void GLAPIENTRY DebugOutput(GLenum, GLenum type, GLuint id, GLenum severity, GLsizei,
                            const GLchar* message, const void*) {
    // Notifications are informational driver chatter and would drown the warnings and errors in
    // the log.
    if (severity == GL_DEBUG_SEVERITY_NOTIFICATION)
        return;
    Log("GL debug: type 0x%04X id %u severity 0x%04X: %s", type, id, severity, message);
}

} // namespace

std::unique_ptr<GraphicsSystem> CreateD3D10System(const GraphicsWindowInfo& info) {
    // Debugging is opt-in through the configuration; with the setting absent, the default of 0
    // leaves it off.
    const bool bDebug = GlobalConfig().GetInt("General", "UseDebugD3D", 0) != 0;
    auto system = std::make_unique<D3D10System>(info, bDebug);
    system->Init();
    return system;
}

D3D10System::D3D10System(const GraphicsWindowInfo& info, bool bDebug) {
    // The device comes first because the GL calls below need the context it provides.
    device = std::make_unique<EGLDevice>(info.window, info.display, bDebug);
    active = this;
    Log("Loading up D3D10...");
    Log("OpenGL %s, %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
        reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    // epoxy packs the version as ten times the major number plus the minor, so 3.3 reads as 33 and
    // a driver offering 3.2 gives 32 and stops here.
    if (epoxy_gl_version() < 33)
        CrashError("Could not create an OpenGL 3.3 context (the driver offers %d.%d)",
                   epoxy_gl_version() / 10, epoxy_gl_version() % 10);
    // Message callbacks became core in GL 4.3; older contexts have them only through the
    // extension.
    if (bDebug && (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug"))) {
        glEnable(GL_DEBUG_OUTPUT);
        // Synchronous output delivers a message inside the GL call that caused it, so a breakpoint
        // in DebugOutput shows the caller on the stack.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(DebugOutput, nullptr);
    }

    // A core profile context refuses to draw without a vertex array object. ApplyVertexStreams
    // rewrites the attributes of this one instead of keeping an object per vertex buffer.
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glDisable(GL_DEPTH_TEST);
    // Draw mirrors y when it targets a window, which reverses the winding of every triangle. With
    // culling off, the winding makes no difference to what appears.
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    // GL_BLEND stays on even when blending is disabled: EnableBlending(false) selects factors that
    // copy the source instead of switching the capability off.
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Rows are transferred without padding. Under GL's default alignment of 4, a row of three
    // one-byte pixels would take 4 bytes instead of 3.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    if (device->HasWindow()) {
        device->GetWindowSize(viewWidth, viewHeight);
    } else {
        // A size of 0 becomes 1, since a render target needs at least one pixel in each direction.
        viewWidth = info.width ? info.width : 1;
        viewHeight = info.height ? info.height : 1;
        offscreenBackBuffer =
            D3D10Texture::CreateRenderTarget(viewWidth, viewHeight, ColorFormat::BGRA, false);
        if (!offscreenBackBuffer)
            CrashError("Unable to get back buffer from swap chain");
        // Without a window, framebuffer 0 is not the drawing surface, so the offscreen texture's
        // framebuffer is bound as the default target.
        glBindFramebuffer(GL_FRAMEBUFFER, TargetFramebuffer());
    }
    viewport[2] = float(viewWidth);
    viewport[3] = float(viewHeight);
    ApplyViewport();

    Matrix4x4Identity(curProjMatrix);
    Matrix4x4Identity(curViewMatrix);
    Matrix4x4Identity(curViewProjMatrix);

    // One times the source plus zero times the destination writes the source unchanged, which is
    // the same as not blending.
    disabledBlendState.glSrc = GL_ONE;
    disabledBlendState.glDest = GL_ZERO;
    BlendFunction(BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f);
    bBlendingEnabled = true;
    // BlendFunction reaches GL only while bBlendingEnabled is set, so the state is applied once
    // more here, after the flag, to make GL and the flag agree.
    ApplyBlendState(curBlendState->glSrc, curBlendState->glDest);
}

D3D10System::~D3D10System() {
    // Deleting GL objects acts on the current context, so this context is made current first and
    // the device that holds it is released last.
    device->MakeCurrent();
    spriteVertexBuffer.reset();
    boxVertexBuffer.reset();
    blends.clear();
    for (auto& [key, program] : programs)
        if (program.program)
            glDeleteProgram(program.program);
    programs.clear();
    offscreenBackBuffer.reset();
    if (vertexArray)
        glDeleteVertexArrays(1, &vertexArray);
    if (active == this)
        active = nullptr;
    device.reset();
}

// Creates the two buffers that DrawSpriteEx and DrawBox refill on each call; they are made
// non-static for that reason. The sprite has four corners with one set of texture coordinates, and
// the box has five points because its outline returns to the start.
void D3D10System::Init() {
    auto sprite = std::make_unique<VBData>();
    sprite->VertList.resize(4);
    sprite->UVList.resize(1);
    sprite->UVList[0].resize(4);
    spriteVertexBuffer = CreateVertexBuffer(std::move(sprite), false);

    auto box = std::make_unique<VBData>();
    box->VertList.resize(5);
    boxVertexBuffer = CreateVertexBuffer(std::move(box), false);

    GraphicsSystem::Init();
    // Fills the view and view-projection matrices from the matrix stack, so that they are usable
    // before the first Ortho or Frustum call.
    ResetViewMatrix();
}

bool D3D10System::MakeCurrent() {
    active = this;
    return device->MakeCurrent();
}

void D3D10System::ReleaseCurrent() {
    device->ReleaseCurrent();
}

void D3D10System::ResizeView() {
    if (!device->HasWindow())
        return;
    device->GetWindowSize(viewWidth, viewHeight);
    // The viewport and scissor values themselves do not change, but their flipped GL positions
    // depend on the window height. A viewport at y 0 and 100 high sits at GL row 500 in a window
    // 600 high and at row 700 once it is 800 high. With a render target bound this waits for
    // SetRenderTarget, which applies both again.
    if (!curRenderTarget) {
        ApplyViewport();
        ApplyScissor();
    }
}

// Reports 0 by 0 when there is no window, even though the offscreen back buffer has a size of its
// own.
void D3D10System::GetViewSize(uint32_t& width, uint32_t& height) {
    if (device->HasWindow())
        device->GetWindowSize(width, height);
    else
        width = height = 0;
}

void D3D10System::Present() {
    device->SwapBuffers();
}

// Returns both the remembered bindings and GL's own to nothing bound. The shaders go first, so
// unloading the samplers and the vertex buffer after them only clears the remembered pointers, and
// the direct GL calls below do the unbinding.
void D3D10System::UnloadAllData() {
    LoadVertexShader(nullptr);
    LoadPixelShader(nullptr);
    LoadVertexBuffer(nullptr);
    for (uint32_t i = 0; i < 8; ++i) {
        LoadSamplerState(nullptr, i);
        LoadTexture(nullptr, i);
    }
    // Straight to GL, whatever is remembered.
    glUseProgram(0);
    curProgram = 0;
    for (GLuint i = 0; i < 8; ++i) {
        glBindSampler(i, 0);
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    // The limit is queried because a driver may offer more attributes than the 16 that
    // ApplyVertexStreams manages; 16 is the least that GL 3.3 allows and stands if the query
    // yields nothing.
    GLint maxAttribs = 16;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
    for (GLint i = 0; i < maxAttribs; ++i)
        glDisableVertexAttribArray(GLuint(i));
    glBlendColor(1, 1, 1, 1);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    glDisable(GL_SCISSOR_TEST);
}

std::unique_ptr<Texture> D3D10System::CreateTextureFromSharedHandle(uint32_t width, uint32_t height,
                                                                    ColorFormat colorFormat,
                                                                    intptr_t handle) {
    return D3D10Texture::CreateFromSharedHandle(*this, width, height, colorFormat, handle);
}

std::unique_ptr<Texture> D3D10System::CreateTexture(uint32_t width, uint32_t height,
                                                    ColorFormat colorFormat, const void* data,
                                                    bool bGenMipMaps, bool bStatic) {
    return D3D10Texture::CreateTexture(width, height, colorFormat, data, bGenMipMaps, bStatic);
}

std::unique_ptr<Texture> D3D10System::CreateTextureFromFile(const char* file, bool bBuildMipMaps) {
    return D3D10Texture::CreateFromFile(file, bBuildMipMaps);
}

std::unique_ptr<Texture> D3D10System::CreateRenderTarget(uint32_t width, uint32_t height,
                                                         ColorFormat colorFormat,
                                                         bool bGenMipMaps) {
    return D3D10Texture::CreateRenderTarget(width, height, colorFormat, bGenMipMaps);
}

std::unique_ptr<Texture> D3D10System::CreateGDITexture(uint32_t width, uint32_t height) {
    return D3D10Texture::CreateGDITexture(width, height);
}

bool D3D10System::GetTextureFileInfo(const char* file, TextureInfo& info) {
    return D3D10Texture::GetFileInfo(file, info);
}

std::unique_ptr<SamplerState> D3D10System::CreateSamplerState(const SamplerInfo& info) {
    return D3D10SamplerState::CreateSamplerState(info);
}

std::unique_ptr<Shader> D3D10System::CreateVertexShader(const char* lpShader,
                                                        const char* lpFileName) {
    return D3D10VertexShader::CreateVertexShader(*this, lpShader, lpFileName);
}

std::unique_ptr<Shader> D3D10System::CreatePixelShader(const char* lpShader,
                                                       const char* lpFileName) {
    return D3D10PixelShader::CreatePixelShader(*this, lpShader, lpFileName);
}

std::unique_ptr<VertexBuffer> D3D10System::CreateVertexBuffer(std::unique_ptr<VBData> vbData,
                                                              bool bStatic) {
    return D3D10VertexBuffer::CreateVertexBuffer(std::move(vbData), bStatic);
}

std::unique_ptr<ReadbackBuffer> D3D10System::CreateReadbackBuffer(uint32_t width, uint32_t height) {
    return D3D10ReadbackBuffer::Create(width, height);
}

// The stage letter is part of the key, so the same text compiled as a vertex and as a pixel shader
// gives two separate entries. On a miss, out is left untouched.
bool D3D10System::FindCompiled(bool bPixel, const std::string& text, CompiledShader& out) const {
    auto it = compiledCache.find((bPixel ? "p" : "v") + text);
    if (it == compiledCache.end())
        return false;
    out = it->second;
    return true;
}

void D3D10System::StoreCompiled(bool bPixel, const std::string& text,
                                const CompiledShader& compiled) {
    // An entry already stored under the same stage and text is overwritten.
    compiledCache[(bPixel ? "p" : "v") + text] = compiled;
}

//------------------------------------------------------------------------------------------
// Bindings

void D3D10System::LoadTexture(Texture* texture, uint32_t idTexture) {
    // Units beyond the eight tracked ones are ignored without a warning. The comparison is by
    // pointer, which is why ForgetTexture must clear entries: a new texture at a reused address
    // would otherwise count as already bound.
    if (idTexture >= 8 || curTextures[idTexture] == texture)
        return;
    glActiveTexture(GL_TEXTURE0 + idTexture);
    glBindTexture(GL_TEXTURE_2D, texture ? static_cast<D3D10Texture*>(texture)->GLTexture() : 0);
    // Unit 0 is made active again, so texture calls that do not select a unit act on a known one.
    glActiveTexture(GL_TEXTURE0);
    curTextures[idTexture] = texture;
}

void D3D10System::LoadSamplerState(SamplerState* sampler, uint32_t idSampler) {
    if (idSampler >= 8 || curSamplers[idSampler] == sampler)
        return;
    // The slot is recorded even when no pixel shader is loaded. GL sampler objects belong to
    // texture units, and only a pixel shader tells which units use a slot.
    curSamplers[idSampler] = sampler;
    if (!curPixelShader)
        return;
    const GLuint glSampler = sampler ? static_cast<D3D10SamplerState*>(sampler)->GLSampler() : 0;
    // One slot may serve several units: if units 0 and 2 both sample with slot 1, loading slot 1
    // binds the sampler to both.
    for (const auto& use : curPixelShader->samplerUses)
        if (use.samplerSlot == int(idSampler))
            glBindSampler(use.textureUnit, glSampler);
}

// Rebuilds the sampler of each unit from the current pixel shader's slot-to-unit table. A unit
// that the shader does not use, or whose slot is empty, gets sampler 0, which makes GL fall back
// to the texture's own sampling parameters.
void D3D10System::ApplySamplers() {
    for (GLuint unit = 0; unit < 8; ++unit) {
        GLuint glSampler = 0;
        if (curPixelShader)
            for (const auto& use : curPixelShader->samplerUses)
                if (use.textureUnit == unit && use.samplerSlot >= 0 && curSamplers[use.samplerSlot])
                    glSampler =
                        static_cast<D3D10SamplerState*>(curSamplers[use.samplerSlot])->GLSampler();
        glBindSampler(unit, glSampler);
    }
}

void D3D10System::LoadVertexShader(Shader* vShader) {
    auto* shader = static_cast<D3D10VertexShader*>(vShader);
    if (shader == curVertexShader)
        return;
    if (shader) {
        // The buffer is taken off and put back because LoadVertexBuffer returns early for the
        // buffer it already has. Without this detour the attributes would still be arranged for
        // the old shader.
        D3D10VertexBuffer* previous = curVertexBuffer;
        if (previous)
            LoadVertexBuffer(nullptr);
        curVertexShader = shader;
        // The streams follow the new shader's inputs.
        LoadVertexBuffer(previous);
    } else {
        curVertexShader = nullptr;
    }
}

void D3D10System::LoadPixelShader(Shader* pShader) {
    auto* shader = static_cast<D3D10PixelShader*>(pShader);
    if (shader == curPixelShader)
        return;
    curPixelShader = shader;
    if (shader) {
        // The shader's own samplers replace whatever was loaded in the same slots; slots past the
        // end of its list keep their previous sampler.
        for (size_t j = 0; j < shader->Samplers.size() && j < 8; ++j)
            LoadSamplerState(shader->Samplers[j].sampler.get(), uint32_t(j));
    } else {
        for (auto& s : curSamplers)
            s = nullptr;
    }
    // LoadSamplerState skips a slot whose sampler is unchanged, yet the new shader may map that
    // slot to other units. Going through all units again covers that case and clears units that
    // only the old shader used.
    ApplySamplers();
}

void D3D10System::LoadVertexBuffer(VertexBuffer* vb) {
    auto* buffer = static_cast<D3D10VertexBuffer*>(vb);
    if (buffer == curVertexBuffer)
        return;
    curVertexBuffer = buffer;
    // Without a vertex shader there are no inputs to match the streams to; LoadVertexShader does
    // it once a shader arrives.
    if (curVertexShader)
        ApplyVertexStreams();
}

// Points the vertex attributes at the current buffer's streams, as the current vertex shader wants
// them. The shader must be set, since it is dereferenced here; without a buffer the list stays
// empty and all 16 attributes are disabled.
void D3D10System::ApplyVertexStreams() {
    List<VertexStream> streams;
    if (curVertexBuffer)
        curVertexBuffer->MakeBufferList(*curVertexShader, streams);
    bool used[16] = {};
    for (const auto& s : streams) {
        if (s.slot >= 16)
            continue;
        // glVertexAttribPointer captures the buffer bound at the time of the call, so each stream
        // binds its own first, and unbinding after the loop does not detach them.
        glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
        glVertexAttribPointer(s.slot, s.components, s.type, s.normalized, s.stride, nullptr);
        glEnableVertexAttribArray(s.slot);
        used[s.slot] = true;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Attributes left enabled from an earlier buffer would still be fetched by the next draw,
    // possibly from deleted or shorter storage.
    for (GLuint i = 0; i < 16; ++i)
        if (!used[i])
            glDisableVertexAttribArray(i);
}

// Picks the drawing surface in order: the render target that is set, the offscreen back buffer,
// then framebuffer 0, which is the window.
GLuint D3D10System::TargetFramebuffer() const {
    if (curRenderTarget)
        return curRenderTarget->Framebuffer();
    if (offscreenBackBuffer)
        return static_cast<D3D10Texture*>(offscreenBackBuffer.get())->Framebuffer();
    return 0;
}

uint32_t D3D10System::TargetHeight() const {
    return curRenderTarget ? curRenderTarget->Height() : viewHeight;
}

// A null texture returns drawing to the back buffer. A texture that is not a render target is
// refused with a warning, and the current target stays in place.
void D3D10System::SetRenderTarget(Texture* texture) {
    auto* target = static_cast<D3D10Texture*>(texture);
    if (target == curRenderTarget)
        return;
    if (target && !target->IsRenderTarget()) {
        AppWarning("tried to set a texture that wasn't a render target as a render target");
        return;
    }
    // Drawing into the outgoing target is finished at this point, so its smaller mip levels can be
    // brought up to date with what was drawn.
    if (curRenderTarget)
        curRenderTarget->UpdateMipMaps();
    curRenderTarget = target;
    glBindFramebuffer(GL_FRAMEBUFFER, TargetFramebuffer());
    // Whether y is flipped, and against which height, depends on the target, so the same stored
    // rectangles have to be converted again.
    ApplyViewport();
    ApplyScissor();
}

void D3D10System::ApplyViewport() {
    const GLint x = GLint(viewport[0]), y = GLint(viewport[1]);
    const GLsizei w = GLsizei(viewport[2]), h = GLsizei(viewport[3]);
    // The window's row 0 is its bottom row; render targets keep the top row first.
    const bool flip = !curRenderTarget && device->HasWindow();
    // In a window 600 high, a viewport at y 0 and 100 high becomes GL row 600 - (0 + 100) = 500,
    // which places it at the top edge.
    glViewport(x, flip ? GLint(TargetHeight()) - (y + h) : y, w, h);
}

void D3D10System::ApplyScissor() {
    if (!bScissor)
        return;
    const bool flip = !curRenderTarget && device->HasWindow();
    glScissor(scissor.x, flip ? GLint(TargetHeight()) - (scissor.y + scissor.cy) : scissor.y,
              scissor.cx, scissor.cy);
}

void D3D10System::SetViewport(float x, float y, float width, float height) {
    // Fractions are cut off towards zero before storing, so 10.7 becomes 10. The stored values
    // keep y counted from the top; only ApplyViewport converts them.
    viewport[0] = float(int(x));
    viewport[1] = float(int(y));
    viewport[2] = float(int(width));
    viewport[3] = float(int(height));
    ApplyViewport();
}

void D3D10System::SetScissorRect(const GSRect* pRect) {
    if (pRect) {
        // The flag and the rectangle must be set before ApplyScissor, which does nothing while the
        // flag is off and reads the stored rectangle.
        bScissor = true;
        scissor = *pRect;
        glEnable(GL_SCISSOR_TEST);
        ApplyScissor();
    } else {
        bScissor = false;
        glDisable(GL_SCISSOR_TEST);
    }
}

//------------------------------------------------------------------------------------------
// Drawing

D3D10System::Program* D3D10System::GetProgram(D3D10VertexShader* vs, D3D10PixelShader* ps) {
    // Programs are found by the serials of both shaders rather than by their addresses, which may
    // be reused after a shader is deleted.
    const auto key = std::make_pair(vs->serial, ps->serial);
    auto it = programs.find(key);
    if (it != programs.end())
        return it->second.program ? &it->second : nullptr;

    // The entry is created before linking, so a failed pair stays in the map without a program.
    // Later draws with that pair return nullptr at the lookup above, without linking again or
    // repeating the warning.
    Program& p = programs[key];
    GLuint program = glCreateProgram();
    glAttachShader(program, vs->glShader);
    glAttachShader(program, ps->glShader);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char logText[4096] = {};
        glGetProgramInfoLog(program, sizeof logText, nullptr, logText);
        AppWarning("D3D10System::Draw: could not link vertex shader '%s' with pixel shader '%s': "
                   "%s",
                   vs->fileName.c_str(), ps->fileName.c_str(), logText);
        glDeleteProgram(program);
        return nullptr;
    }
    p.program = program;
    // Locations are stored in the order of Params, which lets UploadTo pair them by index. GL
    // returns -1 for a parameter that the linker removed, and the entry is kept so that the
    // following ones do not shift.
    for (const auto& param : vs->Params)
        p.vsLocations.push_back(
            glGetUniformLocation(program, (vs->compiled.uniformPrefix + param.name).c_str()));
    for (const auto& param : ps->Params)
        p.psLocations.push_back(
            glGetUniformLocation(program, (ps->compiled.uniformPrefix + param.name).c_str()));
    // glUniform1i writes to the program in use, so the new one is selected briefly. Its texture
    // units never change afterwards, so setting them once is enough, and restoring curProgram
    // keeps the remembered program true to GL.
    glUseProgram(program);
    for (const auto& use : ps->samplerUses) {
        const GLint loc = glGetUniformLocation(program, use.uniformName.c_str());
        if (loc >= 0)
            glUniform1i(loc, GLint(use.textureUnit));
    }
    glUseProgram(curProgram);
    return &p;
}

// Draws with whatever is loaded. A missing vertex buffer, vertex shader or pixel shader gives a
// warning and no drawing. The view-projection matrix has to be set before UpdateParams packs the
// values, and UpdateParams has to run before the generations are compared.
void D3D10System::Draw(DrawMode drawMode, uint32_t startVert, uint32_t nVerts) {
    if (!curVertexBuffer) {
        AppWarning("Tried to call draw without setting a vertex buffer");
        return;
    }
    if (!curVertexShader) {
        AppWarning("Tried to call draw without setting a vertex shader");
        return;
    }
    if (!curPixelShader) {
        AppWarning("Tried to call draw without setting a pixel shader");
        return;
    }
    if (ShaderParamHandle viewProj = curVertexShader->GetViewProj()) {
        if (!curRenderTarget && device->HasWindow()) {
            // Row 1 of the (transposed) matrix makes clip y; the window counts rows upwards.
            float flipped[16];
            std::memcpy(flipped, curViewProjMatrix, sizeof flipped);
            for (int i = 4; i < 8; ++i)
                flipped[i] = -flipped[i];
            curVertexShader->SetMatrix(viewProj, flipped);
        } else {
            curVertexShader->SetMatrix(viewProj, curViewProjMatrix);
        }
    }
    curVertexShader->UpdateParams();
    curPixelShader->UpdateParams();

    Program* program = GetProgram(curVertexShader, curPixelShader);
    if (!program)
        return;
    if (curProgram != program->program) {
        glUseProgram(program->program);
        curProgram = program->program;
    }
    // Uniform values belong to a program, not to a shader, so each program records which
    // generation it last received. If one vertex shader at generation 5 is used in two programs,
    // uploading to the first leaves the second still in need of it.
    if (program->vsGeneration != curVertexShader->generation) {
        curVertexShader->UploadTo(program->vsLocations);
        program->vsGeneration = curVertexShader->generation;
        ++constantUploads;
    }
    if (program->psGeneration != curPixelShader->generation) {
        curPixelShader->UploadTo(program->psLocations);
        program->psGeneration = curPixelShader->generation;
        ++constantUploads;
    }
    if (uint32_t(drawMode) != curTopology)
        curTopology = uint32_t(drawMode);
    // A count of 0 means as many vertices as the buffer holds, which is how DrawSpriteEx and
    // DrawBox draw their whole shape.
    const uint32_t count = nVerts ? nVerts : curVertexBuffer->NumVerts();
    glDrawArrays(GLTopology(drawMode), GLint(startVert), GLsizei(count));
}

void D3D10System::ApplyBlendState(GLenum src, GLenum dest) {
    // The chosen factors apply to colour only. Alpha uses one and zero, so the source alpha
    // replaces the destination alpha whatever the blend mode.
    glBlendFuncSeparate(src, dest, GL_ONE, GL_ZERO);
    glBlendColor(curBlendFactor[0], curBlendFactor[1], curBlendFactor[2], curBlendFactor[3]);
    ++deviceBlendSets;
}

void D3D10System::BlendFunction(BlendType srcFactor, BlendType destFactor, float fFactor) {
    // Values above 9 are the factor types. Only they read the constant colour, so fFactor is
    // ignored for other pairs and curBlendFactor keeps its old value.
    const bool bUseFactor = uint32_t(srcFactor) > 9 || uint32_t(destFactor) > 9;
    if (bUseFactor)
        for (float& f : curBlendFactor)
            f = fFactor;
    for (auto& saved : blends) {
        if (saved->srcFactor == srcFactor && saved->destFactor == destFactor) {
            // A factor pair is applied again even if it is already current, because fFactor may
            // differ: the same pair with 0.5 and then 0.8 needs a new constant colour.
            if (!bUseFactor && saved.get() == curBlendState)
                return;
            curBlendState = saved.get();
            // While blending is off the disabled state stays bound; EnableBlending(true)
            // binds this one.
            if (bBlendingEnabled)
                ApplyBlendState(saved->glSrc, saved->glDest);
            return;
        }
    }
    auto saved = std::make_unique<SavedBlendState>();
    saved->srcFactor = srcFactor;
    saved->destFactor = destFactor;
    saved->glSrc = GLBlend(srcFactor);
    saved->glDest = GLBlend(destFactor);
    // The raw pointer remains valid after the move, since only ownership passes to the list and
    // the state itself stays where it was allocated.
    curBlendState = saved.get();
    blends.push_back(std::move(saved));
    if (bBlendingEnabled)
        ApplyBlendState(curBlendState->glSrc, curBlendState->glDest);
}

void D3D10System::EnableBlending(bool bEnable) {
    if (bEnable == bBlendingEnabled)
        return;
    bBlendingEnabled = bEnable;
    // Turning blending back on picks up the pair chosen last, including one that BlendFunction
    // selected while blending was off.
    const SavedBlendState& state = bEnable && curBlendState ? *curBlendState : disabledBlendState;
    ApplyBlendState(state.glSrc, state.glDest);
}

void D3D10System::ClearColorBuffer(uint32_t color) {
    const Vect4 c = Vect4::MakeFromRGBA(color);
    glClearColor(c.x, c.y, c.z, c.w);
    // A clear covers the whole target, whatever the scissor says.
    if (bScissor)
        glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    // Disabling the test does not discard GL's scissor rectangle, so enabling it is enough to
    // restore clipping.
    if (bScissor)
        glEnable(GL_SCISSOR_TEST);
}

void D3D10System::DrawSpriteEx(Texture* texture, uint32_t color, float x, float y, float x2,
                               float y2, float u, float v, float u2, float v2) {
    if (!curPixelShader)
        return;
    if (!texture) {
        AppWarning("Trying to draw a sprite with a NULL texture");
        return;
    }
    // The tint is optional: a shader that does not declare outputColor simply draws without it.
    // The value set here reaches the program when Draw packs the parameters.
    if (ShaderParamHandle outputColor = curPixelShader->GetParameterByName("outputColor"))
        curPixelShader->SetColor(outputColor, color);
    if (x2 == kSentinel && y2 == kSentinel) {
        x2 = float(texture->Width());
        y2 = float(texture->Height());
    }
    // Texture coordinates that are not given select the whole texture, from 0,0 to 1,1. Each
    // corner is decided separately, so a caller may give just one of them.
    if (u == kSentinel && v == kSentinel)
        u = v = 0.0f;
    if (u2 == kSentinel && v2 == kSentinel)
        u2 = v2 = 1.0f;

    VBData* data = spriteVertexBuffer->GetData();
    // The corners run top left, bottom left, top right, bottom right when y2 is below y. As a
    // strip they form triangles 0-1-2 and 1-2-3, which share the diagonal and fill the rectangle.
    data->VertList[0] = Vect(x, y, 0);
    data->VertList[1] = Vect(x, y2, 0);
    data->VertList[2] = Vect(x2, y, 0);
    data->VertList[3] = Vect(x2, y2, 0);
    UVCoordList& uv = data->UVList[0];
    uv[0] = Vect2(u, v);
    uv[1] = Vect2(u, v2);
    uv[2] = Vect2(u2, v);
    uv[3] = Vect2(u2, v2);
    // The new corners must be flushed before Draw, which reads the buffer's GL storage and not the
    // lists edited here.
    spriteVertexBuffer->FlushBuffers();
    LoadVertexBuffer(spriteVertexBuffer.get());
    LoadTexture(texture, 0);
    Draw(DrawMode::TriangleStrip, 0, 0);
}

void D3D10System::DrawBox(const Vect2& upperLeft, const Vect2& size) {
    const Vect2 farPos = upperLeft + size;
    VBData* data = boxVertexBuffer->GetData();
    data->VertList[0] = Vect(upperLeft.x, upperLeft.y, 0);
    data->VertList[1] = Vect(farPos.x, upperLeft.y, 0);
    data->VertList[2] = Vect(farPos.x, farPos.y, 0);
    data->VertList[3] = Vect(upperLeft.x, farPos.y, 0);
    // A line strip does not close itself, so the first corner is repeated to draw the fourth side.
    data->VertList[4] = Vect(upperLeft.x, upperLeft.y, 0);
    boxVertexBuffer->FlushBuffers();
    LoadVertexBuffer(boxVertexBuffer.get());
    Draw(DrawMode::LineStrip, 0, 0);
}

void D3D10System::Ortho(float left, float right, float top, float bottom, float znear, float zfar) {
    Matrix4x4Ortho(curProjMatrix, left, right, top, bottom, znear, zfar);
    // The combined matrix contains the projection, so it has to be rebuilt whenever the projection
    // changes.
    ResetViewMatrix();
}

void D3D10System::Frustum(float left, float right, float top, float bottom, float znear,
                          float zfar) {
    Matrix4x4Frustum(curProjMatrix, left, right, top, bottom, znear, zfar);
    ResetViewMatrix();
}

void D3D10System::ResetViewMatrix() {
    // The stack's matrices are already laid out for row vectors, so the entry is the view
    // matrix as it stands; the product is transposed for the shaders, which multiply
    // mul(ViewProj, position).
    Matrix4x4Convert(curViewMatrix, MatrixGet());
    // The product is a snapshot. Draw uses curViewProjMatrix as it stands, so later changes to the
    // matrix stack take effect only after another call of this method.
    Matrix4x4Multiply(curViewProjMatrix, curViewMatrix, curProjMatrix);
    Matrix4x4Transpose(curViewProjMatrix, curViewProjMatrix);
}

bool D3D10System::CopyTexture(Texture* dest, Texture* src) {
    auto* d = static_cast<D3D10Texture*>(dest);
    auto* s = static_cast<D3D10Texture*>(src);
    // The source is read through a framebuffer, so it must be a render target. Sizes must match
    // because the copy covers level 0 one to one, without scaling.
    if (!d || !s || !s->IsRenderTarget() || d->Width() != s->Width() ||
        d->Height() != s->Height()) {
        AppWarning("D3D10System::CopyTexture: the source must be a render target of the "
                   "destination's size");
        return false;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s->Framebuffer());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, d->GLTexture());
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, GLsizei(s->Width()), GLsizei(s->Height()));
    // The copy borrowed unit 0 and the read framebuffer. Both are put back, since LoadTexture
    // would otherwise skip rebinding a texture it believes is still on unit 0.
    glBindTexture(GL_TEXTURE_2D,
                  curTextures[0] ? static_cast<D3D10Texture*>(curTextures[0])->GLTexture() : 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, TargetFramebuffer());
    return true;
}

// Removes every program linked from this shader, whichever stage it filled, and clears the current
// shader if it is this one. A later Draw then warns about a missing shader instead of following a
// dangling pointer.
void D3D10System::ForgetShader(D3D10Shader* shader) {
    for (auto it = programs.begin(); it != programs.end();) {
        if (it->first.first == shader->serial || it->first.second == shader->serial) {
            // The program in use is released first: GL only marks a current program for deletion,
            // and curProgram would keep a name that may be handed out again.
            if (it->second.program == curProgram) {
                glUseProgram(0);
                curProgram = 0;
            }
            if (it->second.program)
                glDeleteProgram(it->second.program);
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns and advances by itself only when nothing was removed.
            it = programs.erase(it);
        } else {
            ++it;
        }
    }
    if (curVertexShader == shader)
        curVertexShader = nullptr;
    if (curPixelShader == shader)
        curPixelShader = nullptr;
}

void D3D10System::ForgetTexture(D3D10Texture* texture) {
    for (auto& t : curTextures)
        if (t == texture)
            t = nullptr;
    // Losing the current target sends drawing back to the default one, and the viewport is
    // converted again because the flip and the height may differ.
    if (curRenderTarget == texture) {
        curRenderTarget = nullptr;
        glBindFramebuffer(GL_FRAMEBUFFER, TargetFramebuffer());
        ApplyViewport();
    }
}

// Clears every slot that holds the sampler, as the same one may be loaded in several.
void D3D10System::ForgetSampler(SamplerState* sampler) {
    for (auto& s : curSamplers)
        if (s == sampler)
            s = nullptr;
}

// Without this, a new buffer allocated at the same address would look already loaded to
// LoadVertexBuffer, and its streams would never be set up.
void D3D10System::ForgetVertexBuffer(VertexBuffer* vb) {
    if (curVertexBuffer == vb)
        curVertexBuffer = nullptr;
}
