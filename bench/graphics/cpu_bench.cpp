// The CPU renderer on the demo scene (a 1920x1080 screen capture, a text line, an image)
// composed at 1920x1080 and converted to 1280x720 4:2:0, on the calling thread only:
//   - per step: clear, screen (AlphaIgnore; the frame only remembers this copy, and the text
//     and image steps make the rows they draw over), text (GDI, blended, 1:1), image
//     (scaled, blended; sampled in the first frames, then drawn from the kept pixels),
//     the conversion pass (DownscaleYUV1.5 into the packed target), the 4:2:0 split of the
//     packed target, and the direct conversion from the frame into the planes (the video
//     loop's path on this renderer);
//   - the screen alone (the session bench's scene), composed and converted;
//   - each kernel on each of its paths (plain, SSE2, AVX2), 1080p to 720p;
//   - the same frame on the GL renderer (composition, conversion, read-back) for comparison;
//   - allocations per frame once the frames are steady (every malloc of the process).
// Step times are wall clock; the per-frame figures are also given as the thread's own CPU
// time, which a machine busy with other work inflates far less than the wall clock.
// Usage: cpu_bench [frames]
#include <execinfo.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/cpu/cpu.h"
#include "graphics/cpu/cpu_kernels.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"
#include "video/convert/convert.h"

extern "C" {
// These are glibc's own entry points behind the public allocation functions. The replacements
// below forward to them, because calling malloc from inside a replaced malloc would recurse
// without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {
// Shared by every thread, so allocations made on other threads count too. Relaxed order is enough
// because only the number matters, and main works with differences between two readings. It is
// constant-initialised, so mallocs that run before main find it ready.
std::atomic<uint64_t> gAllocations{0};
// Set while a trace is being printed. The flag is per thread, so one thread's trace does not
// silence another's.
thread_local bool tInHook = false;
bool gTrace = false;
} // namespace

// Defined with C linkage, this takes the place of the library's malloc for the whole process. The
// count goes up before the trace check, so allocations made by the tracing itself are counted as
// well, and the per-frame figures of a traced run can come out higher than those of a plain one.
extern "C" void* malloc(size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (gTrace && !tInHook) {
        // backtrace and fprintf may allocate and so come back into this function. Without the
        // flag, each trace would start another one.
        tInHook = true;
        void* frames[12];
        const int count = backtrace(frames, 12);
        std::fprintf(stderr, "malloc(%zu)\n", n);
        // Writes straight to descriptor 2. backtrace_symbols would return its strings in a
        // malloc'ed block instead.
        backtrace_symbols_fd(frames, count, 2);
        tInHook = false;
    }
    return __libc_malloc(n);
}
// Counted like malloc but not traced, so a trace can show fewer allocations than the printed
// figure.
extern "C" void* calloc(size_t a, size_t b) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(a, b);
}
// Each call counts as one allocation, even if the block grows in place, shrinks or is released.
extern "C" void* realloc(void* p, size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
extern "C" void* aligned_alloc(size_t a, size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(a, n);
}
// Failure is reported through the return value, as this interface requires, so a null block
// becomes a nonzero result.
extern "C" int posix_memalign(void** p, size_t a, size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    *p = __libc_memalign(a, n);
    return *p ? 0 : 12;
}

namespace {

using Clock = std::chrono::steady_clock;
// Both sides shrink by the same factor, 1920 / 1280 = 1080 / 720 = 1.5. The {3, 2} ratio passed to
// the kernels and the 1.5 shader depend on it, so these sizes can't be changed on their own.
constexpr uint32_t kBaseW = 1920, kBaseH = 1080, kOutW = 1280, kOutH = 720;

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Covers the calling thread only. Work a renderer hands to other threads does not show up here,
// which is why the GL comparison at the end uses the wall clock.
double ThreadCPUMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Builds a repeatable test picture: red rises with x, green with y, and blue is noise from 0 to
// 63. With bAlpha, 40-pixel squares alternate between opaque and random alpha: x = 45, y = 0 gives
// 1 + 0, which is odd, so 255, while x = 0, y = 0 takes the random value. Without bAlpha the alpha
// byte is 0.
std::vector<uint32_t> Picture(uint32_t w, uint32_t h, uint32_t seed, bool bAlpha) {
    std::vector<uint32_t> px(size_t(w) * h);
    uint32_t s = seed;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // A linear congruential step that relies on unsigned wrap-around. Alpha and blue are
            // taken from the upper bits, since the low bits of such a generator repeat after short
            // periods.
            s = s * 1664525u + 1013904223u;
            const uint32_t a = bAlpha ? ((x / 40 + y / 40) % 2 ? 255 : (s >> 24)) : 0;
            px[size_t(y) * w + x] =
                a << 24 | ((x * 255 / w) << 16) | ((y * 255 / h) << 8) | ((s >> 16) & 0x3F);
        }
    return px;
}

// Owns what one renderer created for the scene. Assigning a fresh Scene releases it all, which has
// to happen while that renderer still exists.
struct Scene {
    std::unique_ptr<Shader> vs, drawPS, alphaIgnorePS, convertPS;
    std::unique_ptr<SamplerState> point, linear;
    std::unique_ptr<Texture> screen, text, image, main, yuv;
    std::unique_ptr<ReadbackBuffer> readback;
    // The unshifted capture in ordinary memory; NewCapture copies from it and leaves it unchanged.
    std::vector<uint32_t> screenPixels;
};

// Makes gs the global renderer first, then builds the same scene on it. It serves both the CPU and
// the GL renderer, so their figures come from identical input.
void Prepare(GraphicsSystem& gs, Scene& s) {
    GS = &gs;
    s.vs = gs.CreateVertexShaderFromFile("shaders/DrawTexture.vShader");
    s.drawPS = gs.CreatePixelShaderFromFile("shaders/DrawTexture.pShader");
    s.alphaIgnorePS = gs.CreatePixelShaderFromFile("shaders/AlphaIgnore.pShader");
    s.convertPS = gs.CreatePixelShaderFromFile("shaders/DownscaleYUV1.5.pShader");
    SamplerInfo info;
    info.filter = FilterType::Point;
    s.point = gs.CreateSamplerState(info);
    s.linear = gs.CreateSamplerState(SamplerInfo());
    s.screenPixels = Picture(kBaseW, kBaseH, 1, false);
    s.screen = gs.CreateGDITexture(kBaseW, kBaseH);
    s.text = gs.CreateGDITexture(900, 90);
    GDISurface surface;
    // The text is written once here and not touched again, unlike the screen. Rows are copied one
    // at a time because the surface pitch may be larger than 900 * 4 bytes.
    if (s.text->GetDC(surface)) {
        const auto px = Picture(900, 90, 2, true);
        for (uint32_t y = 0; y < 90; ++y)
            std::memcpy(surface.data + size_t(y) * surface.pitch, px.data() + size_t(y) * 900,
                        900 * 4);
        s.text->ReleaseDC();
    }
    const auto img = Picture(480, 320, 3, true);
    s.image = gs.CreateTexture(480, 320, ColorFormat::BGRA, img.data(), false, true);
    s.main = gs.CreateRenderTarget(kBaseW, kBaseH, ColorFormat::BGRA, false);
    s.yuv = gs.CreateRenderTarget(kOutW, kOutH, ColorFormat::BGRA, false);
    s.readback = gs.CreateReadbackBuffer(kOutW, kOutH);
}

// A new capture arrives each frame; its copy is the capture's cost, not timed here.
void NewCapture(Scene& s, uint32_t frame) {
    GDISurface surface;
    if (!s.screen->GetDC(surface))
        return;
    // Shifts the picture up by one row per frame: in frame 1 the top row is source row 1 and
    // source row 0 lands at the bottom. Successive captures therefore differ, and the modulo keeps
    // the source row in range for any frame number.
    for (uint32_t y = 0; y < kBaseH; ++y)
        std::memcpy(surface.data + size_t(y) * surface.pitch,
                    s.screenPixels.data() + size_t((y + frame) % kBaseH) * kBaseW, kBaseW * 4);
    s.screen->ReleaseDC();
}

// One entry per timed frame. Compose fills the first four lists and main the others.
struct Steps {
    std::vector<double> clear, screen, text, image, convert, split, fused, total;
    std::vector<double> cpuCompose, cpuFused; // thread CPU time
};

// Takes a copy, so the caller's list keeps its frame order. With an even count it returns the
// upper of the two middle values: {1, 2, 3, 4} gives 3. An empty list gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Draws the frame in a fixed order, each layer over the one before, and sets all the state it
// needs, since ConvertPass leaves its own target, shader and viewport behind. Null steps means the
// frame is drawn but not recorded. With bOverlays false it returns after the screen, before
// anything is recorded, even if steps is given.
void Compose(GraphicsSystem& gs, Scene& s, Steps* steps, bool bOverlays = true) {
    auto t0 = Clock::now();
    gs.SetRenderTarget(s.main.get());
    gs.ClearColorBuffer(0xFF000000);
    gs.EnableBlending(true);
    gs.BlendFunction(BlendType::SrcAlpha, BlendType::InvSrcAlpha, 1.0f);
    gs.LoadVertexShader(s.vs.get());
    gs.Ortho(0, float(kBaseW), float(kBaseH), 0, -100, 100);
    gs.SetViewport(0, 0, float(kBaseW), float(kBaseH));
    auto t1 = Clock::now();
    // The screen picture has alpha 0 everywhere. Under the blend function set above, a shader that
    // passed this alpha on would leave the screen invisible.
    gs.LoadPixelShader(s.alphaIgnorePS.get());
    gs.LoadSamplerState(s.point.get(), 0);
    gs.DrawSprite(s.screen.get(), 0xFFFFFFFF, 0, 0, float(kBaseW), float(kBaseH));
    // Restored before t2 is read, so the switch belongs to the screen step. The text and the image
    // are both drawn with this sampler.
    gs.LoadSamplerState(s.linear.get(), 0);
    auto t2 = Clock::now();
    if (!bOverlays)
        return;
    gs.LoadPixelShader(s.drawPS.get());
    // The rectangle is 1000 - 100 = 900 wide and 990 - 900 = 90 high, the texture's own size, so
    // no scaling takes place.
    gs.DrawSprite(s.text.get(), 0xFFFFFFFF, 100, 900, 1000, 990);
    auto t3 = Clock::now();
    // Scales by 576 / 480 = 384 / 320 = 1.2 and starts at a fractional position, so texels don't
    // line up with frame pixels. The tint's top byte, 0xE6, is 230 of 255 and lowers the opacity
    // to about 0.9.
    gs.DrawSprite(s.image.get(), 0xE6FFFFFF, 1300.5f, 80.25f, 1300.5f + 576, 80.25f + 384);
    auto t4 = Clock::now();
    // Stored after t4 has been read, so it stays out of the four step times, though it falls
    // inside the interval main measures around Compose.
    if (steps) {
        steps->clear.push_back(Ms(t0, t1));
        steps->screen.push_back(Ms(t1, t2));
        steps->text.push_back(Ms(t2, t3));
        steps->image.push_back(Ms(t3, t4));
    }
}

// Converts s.main into s.yuv. Blending, left on by Compose, has to go off first: the four channels
// now carry packed picture data, and the alpha channel would otherwise be used as opacity.
void ConvertPass(GraphicsSystem& gs, Scene& s) {
    gs.EnableBlending(false);
    gs.LoadPixelShader(s.convertPS.get());
    gs.SetRenderTarget(s.yuv.get());
    // The size of one source pixel in texture coordinates, so it comes from the 1920x1080 frame
    // and not from the output.
    s.convertPS->SetVector2(s.convertPS->GetParameterByName("baseDimensionI"),
                            Vect2(1.0f / kBaseW, 1.0f / kBaseH));
    gs.Ortho(0, float(kOutW), float(kOutH), 0, -100, 100);
    gs.SetViewport(0, 0, float(kOutW), float(kOutH));
    gs.DrawSpriteEx(s.main.get(), 0xFFFFFFFF, 0, 0, float(kOutW), float(kOutH), 0, 0, float(kOutW),
                    float(kOutH));
}

struct Planes {
    std::vector<uint8_t> buf = std::vector<uint8_t>(size_t(kOutW) * kOutH * 3 / 2);
    Planes420 p420() {
        Planes420 p;
        p.plane[0] = buf.data();
        p.plane[1] = buf.data() + size_t(kOutW) * kOutH;
        p.plane[2] = p.plane[1] + size_t(kOutW) * kOutH / 4;
        p.stride[0] = int(kOutW);
        p.stride[1] = p.stride[2] = int(kOutW / 2);
        return p;
    }
    // The same planes in the struct the row kernels take. It is derived from p420 so the two
    // layouts can't drift apart.
    YUVPlanes yuv() {
        const Planes420 p = p420();
        YUVPlanes y;
        for (int k = 0; k < 3; ++k) {
            y.plane[k] = p.plane[k];
            y.stride[k] = p.stride[k];
        }
        return y;
    }
};

} // namespace

int main(int argc, char** argv) {
    // At least 10 frames are run. Text that isn't a number becomes 0 in atoi and so also gives 10.
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    GraphicsWindowInfo info;
    info.width = 64;
    info.height = 64;
    // Done before any renderer exists, so libraries that find an X server through DISPLAY see
    // none.
    unsetenv("DISPLAY");

    // Declared before the scene. Locals are destroyed in reverse order, so on an early return the
    // scene's objects go before the renderer that made them.
    auto cpu = CreateCPUSystem(info);
    Scene s;
    Prepare(*cpu, s);
    Planes planes;
    Steps steps;
    // Reserved up front, so the allocations counted are the renderer's own.
    for (auto* v : {&steps.clear, &steps.screen, &steps.text, &steps.image, &steps.convert,
                    &steps.split, &steps.fused, &steps.total, &steps.cpuCompose, &steps.cpuFused})
        v->reserve(size_t(frames) + 1);
    ConvertScratch scratch;
    const KernelPath best = BestKernelPath();
    uint64_t allocationsSteady = 0, allocationsDirect = 0;
    // The first 20 frames are drawn but not recorded, so first-use work stays out of the figures.
    // With the default, 220 frames run and 200 count.
    for (int n = 0; n < frames + 20; ++n) {
        NewCapture(s, uint32_t(n));
        const bool bTimed = n >= 20;
        // Looked up before the clocks and the counter are read, so the lookup is part of neither.
        // Warm-up frames are not traced.
        gTrace = bTimed && std::getenv("TIDRA_BENCH_TRACE_ALLOCATIONS");
        const uint64_t before = gAllocations.load();
        const double c0 = ThreadCPUMs();
        const auto t0 = Clock::now();
        Compose(*cpu, s, bTimed ? &steps : nullptr);
        const auto t1 = Clock::now();
        const double c1 = ThreadCPUMs();
        ConvertPass(*cpu, s);
        const auto t2 = Clock::now();
        const uint8_t* data = nullptr;
        uint32_t pitch = 0;
        // The split time includes this copy into the read-back buffer and the mapping, not just
        // the separation into planes.
        s.readback->CopyFrom(s.yuv.get());
        s.readback->Map(data, pitch);
        Convert444To420(data, int(kOutW), int(pitch), 0, int(kOutH), planes.p420(),
                        BestConvertPath());
        s.readback->Unmap();
        const auto t3 = Clock::now();
        const uint64_t beforeDirect = gAllocations.load();
        // What the video loop does on this renderer: the frame straight into the planes.
        const Planes420 p = planes.p420();
        const double c3 = ThreadCPUMs();
        // s.main still holds the composed frame, because the pass above wrote to s.yuv. The direct
        // path therefore converts the same picture and overwrites the planes the split has just
        // filled.
        const bool bDirect = cpu->ConvertTo420(s.main.get(), nullptr, 0, s.convertPS.get(), kOutW,
                                               kOutH, p.plane, p.stride);
        const auto t4 = Clock::now();
        const double c4 = ThreadCPUMs();
        // Turned off before the messages and bookkeeping below, so they don't appear in the trace.
        gTrace = false;
        if (!bDirect) {
            std::fprintf(stderr, "cpu_bench: the renderer refused the direct conversion\n");
            return 1;
        }
        if (bTimed) {
            allocationsSteady += beforeDirect - before;
            allocationsDirect += gAllocations.load() - beforeDirect;
            steps.convert.push_back(Ms(t1, t2));
            steps.split.push_back(Ms(t2, t3));
            steps.fused.push_back(Ms(t3, t4));
            // Leaves out the packed pass and the split, since they are the other way to the same
            // planes. With composition 1.0, pass 2.0, split 0.5 and direct 1.5 ms, the total is
            // 2.5 ms.
            steps.total.push_back(Ms(t0, t1) + Ms(t3, t4));
            steps.cpuCompose.push_back(c1 - c0);
            steps.cpuFused.push_back(c4 - c3);
        }
    }
    // The session bench's scene: the screen alone, whose copy into the frame is only
    // remembered, so the conversion reads the capture itself.
    std::vector<double> screenAlone;
    screenAlone.reserve(size_t(frames));
    for (int n = 0; n < frames + 20; ++n) {
        NewCapture(s, uint32_t(n));
        const Planes420 p = planes.p420();
        // Only thread CPU time is taken in this loop, and the clock starts after the capture has
        // been copied.
        const double c0 = ThreadCPUMs();
        Compose(*cpu, s, nullptr, false);
        cpu->ConvertTo420(s.main.get(), nullptr, 0, s.convertPS.get(), kOutW, kOutH, p.plane,
                          p.stride);
        if (n >= 20)
            screenAlone.push_back(ThreadCPUMs() - c0);
    }
    std::printf("cpu_bench: demo scene 1920x1080 -> 1280x720 4:2:0, %d frames, one thread, "
                "kernels %s\n",
                frames, std::string(KernelPathName(best)).c_str());
    std::printf("  clear %.3f ms, screen %.3f ms, text %.3f ms, image %.3f ms\n",
                Median(steps.clear), Median(steps.screen), Median(steps.text), Median(steps.image));
    // The sum shown is a sum of two medians. The per-frame total further down is instead the
    // median of per-frame sums, so the printed figures need not add up exactly.
    std::printf("  conversion pass (packed) %.3f ms + 4:2:0 split %.3f ms = %.3f ms\n",
                Median(steps.convert), Median(steps.split),
                Median(steps.convert) + Median(steps.split));
    std::printf("  direct conversion to 4:2:0 (ConvertTo420, the fused kernel) %.3f ms\n",
                Median(steps.fused));
    std::printf("  composition + direct conversion: %.3f ms per frame (median)\n",
                Median(steps.total));
    std::printf("  thread CPU time: composition %.3f ms + direct conversion %.3f ms = %.3f ms "
                "per frame (medians)\n",
                Median(steps.cpuCompose), Median(steps.cpuFused),
                Median(steps.cpuCompose) + Median(steps.cpuFused));
    std::printf("  screen alone (the session bench's scene): composition + direct conversion "
                "%.3f ms per frame (thread CPU, median)\n",
                Median(screenAlone));
    // Dividing by frames without the 20 warm-up frames is right because the two sums were only
    // increased in timed frames.
    std::printf("  allocations per frame in the steady state: compose + pass + split %.2f, "
                "direct conversion %.2f\n",
                double(allocationsSteady) / frames, double(allocationsDirect) / frames);

    // Each kernel on each path, 1080p -> 720p.
    std::vector<uint8_t> packed(size_t(kOutW) * kOutH * 4);
    const auto frameBytes = Picture(kBaseW, kBaseH, 9, false);
    // Each 32-bit pixel is viewed as four bytes. On a little-endian machine they lie in memory as
    // blue, green, red, alpha.
    const ConvertSource src{reinterpret_cast<const uint8_t*>(frameBytes.data()), int(kBaseW * 4),
                            int(kBaseW), int(kBaseH)};
    for (KernelPath path : {KernelPath::Plain, KernelPath::SSE2, KernelPath::AVX2}) {
        // A path the processor lacks has to be skipped, as running its instructions would end the
        // process.
        if (!KernelPathSupported(path))
            continue;
        std::vector<double> tp, t4;
        for (int n = 0; n < 30; ++n) {
            auto a = Clock::now();
            // The ratio 3 to 2 takes 1920 x 1080 source pixels to 1280 x 720. Both conversions
            // cover output rows 0 to 720 of the same source, so their times compare directly.
            ConvertRowsPacked(src, {3, 2}, int(kOutW), 0, int(kOutH), packed.data(), int(kOutW * 4),
                              scratch, path);
            auto b = Clock::now();
            ConvertRows420(src, {3, 2}, int(kOutW), 0, int(kOutH), planes.yuv(), scratch, path);
            auto c = Clock::now();
            tp.push_back(Ms(a, b));
            t4.push_back(Ms(b, c));
        }
        std::vector<double> tk;
        ColorKeyParams ck;
        ck.similarity = 0.1f;
        ck.blend = 0.1f;
        // Room for one row of output, 7680 bytes, overwritten for each of the 1080 rows. The key's
        // time is thus mostly reading and computing, with little spent writing to memory.
        std::vector<uint8_t> keyed(size_t(kBaseW) * 4);
        for (int n = 0; n < 30; ++n) {
            auto a = Clock::now();
            for (uint32_t y = 0; y < kBaseH; ++y)
                ColorKeyRow(src.pixels + size_t(y) * src.pitch, keyed.data(), int(kBaseW), ck,
                            path);
            tk.push_back(Ms(a, Clock::now()));
        }
        std::printf("  %-5s: 1.5x conversion packed %.3f ms, to 4:2:0 %.3f ms; colour key "
                    "1920x1080 %.3f ms\n",
                    std::string(KernelPathName(path)).c_str(), Median(tp), Median(t4), Median(tk));
    }

    // The same frame on GL, for comparison (llvmpipe on machines without a GPU).
    if (!std::getenv("TIDRA_BENCH_NO_GL")) {
        // The order matters: the scene's objects are released first, then the CPU renderer, and
        // only then is the GL renderer created. Prepare points GS at the new one.
        s = Scene();
        cpu.reset();
        auto gl = CreateD3D10System(info);
        Prepare(*gl, s);
        std::vector<double> total;
        // At most 60 timed frames after 5 for warm-up; with the default of 200 this runs 65.
        for (int n = 0; n < std::min(frames, 60) + 5; ++n) {
            NewCapture(s, uint32_t(n));
            const auto t0 = Clock::now();
            // No step times are taken here. GL calls can return before their work is done, so only
            // the time up to the pixels having been read back tells anything.
            Compose(*gl, s, nullptr);
            ConvertPass(*gl, s);
            s.readback->CopyFrom(s.yuv.get());
            const uint8_t* data = nullptr;
            uint32_t pitch = 0;
            if (s.readback->Map(data, pitch)) {
                Convert444To420(data, int(kOutW), int(pitch), 0, int(kOutH), planes.p420(),
                                BestConvertPath());
                s.readback->Unmap();
            }
            if (n >= 5)
                total.push_back(Ms(t0, Clock::now()));
        }
        std::printf("  GL renderer, same frame (compose, convert, read back, 4:2:0): %.3f ms "
                    "(wall; llvmpipe runs its own threads)\n",
                    Median(total));
        // Releases the scene while gl is still alive; gl itself goes at the end of this block, so
        // GS is cleared before it would dangle.
        s = Scene();
        GS = nullptr;
    }
    return 0;
}
