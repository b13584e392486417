// Graphics benchmark on whatever GL the machine has (llvmpipe here):
//   - loading every shader file at session start, and again (compiled once per session);
//   - a 1920x1080 frame of 4 blended sprites, the conversion pass to 1280x720 and the
//     read-back through two pixel buffers used alternately, in frames per second;
//   - read-back bandwidth of the pixel-buffer pair next to a plain glReadPixels.
// Set LP_NUM_THREADS to bound llvmpipe's threads. Usage: graphics_bench [frames per round]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "base/paths.h"
#include "graphics/gl/d3d10_texture.h"
#include "graphics/gl/gl.h"
#include "graphics/gl/gl_headers.h"
#include "graphics/graphics.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Lists whatever lies in the shader directory, without a filter on the extension, and returns
// names relative to the data directory, as the loaders take them. The sort is needed because
// directory iteration has no defined order; with it, both load rounds go through the files in the
// same sequence.
std::vector<std::string> ShaderFiles() {
    std::vector<std::string> files;
    const std::filesystem::path dir = std::filesystem::path(TIDRA_DATA_DIR) / "shaders";
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files.push_back("shaders/" + e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Anything not ending in .vShader is loaded as a pixel shader. The results are appended to out, so
// the caller decides how long they live. Listing the directory is part of the returned time.
double LoadAllShaders(GraphicsSystem& gs, std::vector<std::unique_ptr<Shader>>& out) {
    const auto t0 = Clock::now();
    for (const auto& f : ShaderFiles()) {
        if (f.ends_with(".vShader"))
            out.push_back(gs.CreateVertexShaderFromFile(f.c_str()));
        else
            out.push_back(gs.CreatePixelShaderFromFile(f.c_str()));
    }
    return Seconds(t0, Clock::now());
}

// Reads the mapped picture the way the 4:2:0 conversion does: every byte once.
uint64_t Touch(const uint8_t* data, uint32_t pitch, uint32_t w, uint32_t h) {
    // Adds up eight bytes at a time, which is two pixels, hence w / 2: a 1280-pixel row is 640
    // words or 5120 bytes. The width has to be even, or the last pixel of each row is missed, and
    // the rows have to suit 64-bit reads. The sum may wrap, which does no harm as it only proves
    // the bytes were read.
    uint64_t sum = 0;
    for (uint32_t y = 0; y < h; ++y) {
        const uint64_t* row = reinterpret_cast<const uint64_t*>(data + size_t(y) * pitch);
        for (uint32_t x = 0; x < w / 2; ++x)
            sum += row[x];
    }
    return sum;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 60;
    const char* lp = std::getenv("LP_NUM_THREADS");
    GraphicsWindowInfo info;
    info.width = 1920;
    info.height = 1080;
    // Declared first so it is destroyed last, after the shaders, textures and buffers created from
    // it. It also has to exist before the glGetString call below, which needs a current GL
    // context.
    auto gsOwner = CreateD3D10System(info);
    GraphicsSystem& gs = *gsOwner;
    GS = &gs;
    std::printf("graphics_bench: %s, LP_NUM_THREADS=%s, %d frames\n",
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)), lp ? lp : "(unset)",
                frames);

    std::vector<std::unique_ptr<Shader>> shaders, again;
    const double firstLoad = LoadAllShaders(gs, shaders);
    // The first set is still held in shaders while the files are loaded a second time, so this
    // round measures loading with the earlier shaders alive.
    const double secondLoad = LoadAllShaders(gs, again);
    std::printf("shader files: %zu, first load at session start %.1f ms, loading them again "
                "%.1f ms\n",
                shaders.size(), firstLoad * 1000, secondLoad * 1000);
    again.clear();

    auto vs = gs.CreateVertexShaderFromFile("shaders/DrawTexture.vShader");
    auto ps = gs.CreatePixelShaderFromFile("shaders/DrawTexture.pShader");
    auto yuv = gs.CreatePixelShaderFromFile("shaders/DownscaleYUV1.5.pShader");
    // Looked up once, outside the frame loop, and used again for every frame.
    ShaderParamHandle baseDimensionI = yuv->GetParameterByName("baseDimensionI");

    const uint32_t baseW = 1920, baseH = 1080, outW = 1280, outH = 720;
    // Four 960x540 pictures with some alpha.
    std::vector<std::unique_ptr<Texture>> sprites;
    for (int i = 0; i < 4; ++i) {
        std::vector<uint32_t> px(960 * 540);
        // The top byte is or-ed with 0xC0, so alpha lies between 192 and 255 and every sprite has
        // pixels that really blend. The factor i + 3 gives each picture its own pattern.
        for (size_t j = 0; j < px.size(); ++j)
            px[j] = (0xC0u << 24) | uint32_t(j * (i + 3) * 2654435761u >> 8);
        sprites.push_back(gs.CreateTexture(960, 540, ColorFormat::BGRA, px.data(), false, true));
    }
    // Targets come in pairs, picked by n & 1. Drawing frame n then doesn't write into the textures
    // of frame n - 1, whose read-back may still be under way.
    std::unique_ptr<Texture> mainTargets[2] = {
        gs.CreateRenderTarget(baseW, baseH, ColorFormat::BGRA, false),
        gs.CreateRenderTarget(baseW, baseH, ColorFormat::BGRA, false)};
    std::unique_ptr<Texture> yuvTargets[2] = {
        gs.CreateRenderTarget(outW, outH, ColorFormat::BGRA, false),
        gs.CreateRenderTarget(outW, outH, ColorFormat::BGRA, false)};
    std::unique_ptr<ReadbackBuffer> copies[2] = {gs.CreateReadbackBuffer(outW, outH),
                                                 gs.CreateReadbackBuffer(outW, outH)};

    // Draws and converts frame n, and returns the converted target, which belongs to the pair
    // above. All state is set afresh each time because the conversion half leaves blending off and
    // its own shader, target and viewport in place. The order inside matters too: the conversion
    // reads the frame, so it has to follow the last sprite.
    auto renderFrame = [&](int n) {
        Texture* main = mainTargets[n & 1].get();
        gs.EnableBlending(true);
        gs.BlendFunction(BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f);
        gs.LoadVertexShader(vs.get());
        gs.LoadPixelShader(ps.get());
        gs.SetRenderTarget(main);
        gs.Ortho(0, float(baseW), float(baseH), 0, -100, 100);
        gs.SetViewport(0, 0, float(baseW), float(baseH));
        gs.ClearColorBuffer(0xFF000000);
        // Moves two of the sprites by 0 to 63 pixels, so that consecutive frames are not
        // identical.
        const float offset = float(n % 64);
        gs.DrawSprite(sprites[0].get(), 0xFFFFFFFF, offset, 0, offset + 960, 540);
        gs.DrawSprite(sprites[1].get(), 0xFFFFFFFF, 960, offset, 1920, offset + 540);
        // This 960x540 picture is stretched to 1920x540, so one sprite needs horizontal scaling;
        // the other three are drawn at their own size.
        gs.DrawSprite(sprites[2].get(), 0xFFFFFFFF, 0, 540, 1920, 1080);
        gs.DrawSprite(sprites[3].get(), 0xFFFFFFFF, 480, 270, 1440, 810);
        gs.EnableBlending(false);
        gs.LoadPixelShader(yuv.get());
        gs.SetRenderTarget(yuvTargets[n & 1].get());
        // One source pixel in texture coordinates, based on the composed frame's size.
        yuv->SetVector2(baseDimensionI, Vect2(1.0f / baseW, 1.0f / baseH));
        gs.Ortho(0, float(outW), float(outH), 0, -100, 100);
        gs.SetViewport(0, 0, float(outW), float(outH));
        gs.DrawSpriteEx(main, 0xFFFFFFFF, 0, 0, float(outW), float(outH), 0, 0, float(outW),
                        float(outH));
        return yuvTargets[n & 1].get();
    };

    // Pipelined: copy frame n into one buffer, read frame n-1 from the other.
    uint64_t checksum = 0;
    // One frame outside the timing, so the first draw's one-off setup does not land in the first
    // round.
    renderFrame(0);
    std::vector<uint8_t> client(size_t(outW) * outH * 4);
    // Times one round of frames. For n = 5, the copy goes into buffer 1 while buffer 0 still holds
    // frame 4, which has had a whole frame's time to arrive. Mapping the buffer just written would
    // wait for the GPU instead.
    auto runPipelined = [&] {
        auto t0 = Clock::now();
        for (int n = 0; n < frames; ++n) {
            Texture* target = renderFrame(n);
            const int cur = n & 1, next = 1 - cur;
            copies[cur]->CopyFrom(target);
            const uint8_t* data = nullptr;
            uint32_t pitch = 0;
            // Frame 0 has no predecessor in this round, so nothing is read. The last frame is
            // copied but not mapped: 60 frames give 59 reads.
            if (n > 0 && copies[next]->Map(data, pitch)) {
                checksum += Touch(data, pitch, outW, outH);
                copies[next]->Unmap();
            }
        }
        // Waits for the work still queued, so the last frame's drawing and copy are inside the
        // measured time.
        glFinish();
        return Seconds(t0, Clock::now());
    };

    // The same frames read back at once with a plain glReadPixels into client memory.
    auto runDirect = [&] {
        auto t0 = Clock::now();
        for (int n = 0; n < frames; ++n) {
            // An unchecked cast, valid because these targets come from the GL renderer created
            // above. Code that swaps in another renderer can't keep it.
            auto* target = static_cast<D3D10Texture*>(renderFrame(n));
            glBindFramebuffer(GL_READ_FRAMEBUFFER, target->Framebuffer());
            // Returns only when the pixels are in client, so each frame waits for its own drawing
            // and no glFinish is needed at the end. No pixel pack buffer may be bound here, or GL
            // would take the pointer as an offset into that buffer.
            glReadPixels(0, 0, GLsizei(outW), GLsizei(outH), GL_BGRA, GL_UNSIGNED_BYTE,
                         client.data());
            checksum += Touch(client.data(), outW * 4, outW, outH);
        }
        return Seconds(t0, Clock::now());
    };
    // The machine may be shared: alternate the two in short rounds and report each one's
    // best and median round.
    const int rounds = 6;
    std::vector<double> pipelinedRuns, directRuns;
    for (int round = 0; round < rounds; ++round) {
        pipelinedRuns.push_back(runPipelined());
        directRuns.push_back(runDirect());
    }
    // Sorts its own copy of the round times, so the shortest, which is the best, comes first. With
    // 6 rounds the median is element 3, the slower of the middle two. A round of 60 frames in 0.5
    // s is printed as 120 fps and 8.33 ms per frame.
    auto report = [&](const char* what, std::vector<double> runs) {
        std::sort(runs.begin(), runs.end());
        const double best = runs.front(), median = runs[runs.size() / 2];
        std::printf("  %s: best %.1f fps (%.2f ms/frame), median %.1f fps\n", what, frames / best,
                    best * 1000 / frames, frames / median);
    };
    std::printf("compose 4 blended sprites at %ux%u + conversion to %ux%u + read-back, %d rounds "
                "of %d frames:\n",
                baseW, baseH, outW, outH, rounds, frames);
    report("two pixel buffers, mapped a frame later", pipelinedRuns);
    report("plain glReadPixels into memory", directRuns);

    // Read-back alone, on a finished frame.
    Texture* target = renderFrame(0);
    // Finishes the drawing before the clock starts, so the times below contain read-back only.
    glFinish();
    // 1280 * 720 * 4 = 3686400 bytes per read. The rates below divide by 1e6, so a megabyte is a
    // million bytes.
    const double bytes = double(outW) * outH * 4;
    const int reads = frames;
    auto t0 = Clock::now();
    // Unlike the pipelined run, each buffer is mapped right after its copy, so every turn waits
    // for that copy to finish. The figure is the cost of the transfer without the gain from
    // overlapping it with drawing.
    for (int n = 0; n < reads; ++n) {
        ReadbackBuffer& rb = *copies[n & 1];
        rb.CopyFrom(target);
        const uint8_t* data = nullptr;
        uint32_t pitch = 0;
        if (rb.Map(data, pitch)) {
            // A single byte is read, so the time is that of copying and mapping, not of walking
            // through the picture.
            checksum += data[n % 64];
            rb.Unmap();
        }
    }
    const double pboTime = Seconds(t0, Clock::now());
    auto* rt = static_cast<D3D10Texture*>(target);
    t0 = Clock::now();
    for (int n = 0; n < reads; ++n) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, rt->Framebuffer());
        glReadPixels(0, 0, GLsizei(outW), GLsizei(outH), GL_BGRA, GL_UNSIGNED_BYTE, client.data());
        checksum += client[n % 64];
    }
    const double plainTime = Seconds(t0, Clock::now());
    std::printf("read-back of %ux%u BGRA: pixel buffers %.0f MB/s, glReadPixels %.0f MB/s\n", outW,
                outH, bytes * reads / pboTime / 1e6, bytes * reads / plainTime / 1e6);
    // Printing the sum gives the reads a visible result, which keeps the compiler from removing
    // them.
    std::printf("(checksum %llu)\n", static_cast<unsigned long long>(checksum));
    GS = nullptr;
    return 0;
}
