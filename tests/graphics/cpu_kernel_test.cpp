// Each SIMD path of the CPU renderer's kernels gives the plain path's bytes, and the plain
// conversion gives the conversion shaders' results.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/cpu/cpu_kernels.h"

namespace {

// A linear congruential generator that wraps modulo 2^32, so the same seed gives the same bytes on
// each run and a failure can be reproduced. The top byte is taken because the low bits of such a
// generator repeat after very short periods.
std::vector<uint8_t> Noise(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> v(bytes);
    for (auto& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return v;
}

const KernelPath kFast[] = {KernelPath::SSE2, KernelPath::AVX2};

struct Geometry {
    float factor;
    int baseW, baseH;
};
// Widths that leave pixels over after every SIMD step; sizes that do not divide evenly. The
// 1.5 rows: whole fused groups only, a right edge the fused pass leaves over, a full row.
const Geometry kGeometries[] = {{1.0f, 70, 12},   {1.5f, 99, 18},  {1.5f, 130, 14}, {2.0f, 134, 20},
                                {2.25f, 151, 23}, {3.0f, 203, 31}, {1.5f, 1920, 6}};

TEST(CPUKernels, ConversionPathsGiveThePlainBytes) {
    for (const Geometry& g : kGeometries)
        for (KernelPath path : kFast) {
            // A path this machine cannot run is passed over, so a green result covers only the
            // paths it supports.
            if (!KernelPathSupported(path))
                continue;
            SCOPED_TRACE(std::string(KernelPathName(path)) + " at " + std::to_string(g.factor));
            Downscale f;
            ASSERT_TRUE(DownscaleFromFactor(g.factor, f));
            // Twelve bytes of padding end each row (70 pixels give a pitch of 292, not 280), so a
            // kernel that steps rows by width instead of pitch reads other pixels and differs.
            const int pitch = g.baseW * 4 + 12;
            const auto base = Noise(size_t(pitch) * g.baseH, uint32_t(g.baseW));
            const ConvertSource src{base.data(), pitch, g.baseW, g.baseH};
            // Width is cut to a multiple of 4 and height to an even number: 130 x 14 at 1.5 gives
            // 86 x 9, then 84 x 8. The 4:2:0 planes below need this to halve exactly.
            const int outW = int(float(g.baseW) / g.factor) & ~3;
            const int outH = int(float(g.baseH) / g.factor) & ~1;
            // One scratch per path, so the fast run cannot pick up rows the plain run left behind.
            ConvertScratch s1, s2;

            std::vector<uint8_t> plain(size_t(outW) * outH * 4), fast(plain.size());
            ConvertRowsPacked(src, f, outW, 0, outH, plain.data(), outW * 4, s1, KernelPath::Plain);
            ConvertRowsPacked(src, f, outW, 0, outH, fast.data(), outW * 4, s2, path);
            EXPECT_EQ(plain, fast);

            std::vector<uint8_t> p420(size_t(outW) * outH * 3 / 2), f420(p420.size());
            // Lays the three planes end to end in one buffer, so a single vector compare covers
            // them all. At 64 x 12 that is 768 luma bytes, then 192 for each chroma plane.
            auto planes = [&](std::vector<uint8_t>& buf) {
                YUVPlanes p;
                p.plane[0] = buf.data();
                p.plane[1] = buf.data() + size_t(outW) * outH;
                p.plane[2] = p.plane[1] + size_t(outW) * outH / 4;
                p.stride[0] = outW;
                p.stride[1] = p.stride[2] = outW / 2;
                return p;
            };
            ConvertRows420(src, f, outW, 0, outH, planes(p420), s1, KernelPath::Plain);
            ConvertRows420(src, f, outW, 0, outH, planes(f420), s2, path);
            EXPECT_EQ(p420, f420);
        }
}

// The shader's formula in doubles: every packed byte within 1 of it (the kernels round
// float arithmetic; exact halves may go either way).
TEST(CPUKernels, ConversionFollowsTheShaderFormula) {
    for (const Geometry& g : kGeometries) {
        SCOPED_TRACE(g.factor);
        Downscale f;
        ASSERT_TRUE(DownscaleFromFactor(g.factor, f));
        const auto base = Noise(size_t(g.baseW) * 4 * g.baseH, 7);
        const ConvertSource src{base.data(), g.baseW * 4, g.baseW, g.baseH};
        const int outW = int(float(g.baseW) / g.factor) & ~3;
        const int outH = int(float(g.baseH) / g.factor) & ~1;
        std::vector<uint8_t> out(size_t(outW) * outH * 4);
        ConvertScratch scratch;
        // Only the plain path is measured against the formula; the byte comparison above ties the
        // other paths to it.
        ConvertRowsPacked(src, f, outW, 0, outH, out.data(), outW * 4, scratch, KernelPath::Plain);
        const double fac = g.factor;
        int worst = 0;
        for (int y = 0; y < outH; ++y)
            for (int x = 0; x < outW; ++x) {
                double sum[3] = {0, 0, 0}, wsum = 0;
                // Output pixel x covers the source span from x * fac to (x + 1) * fac. At 1.5,
                // pixel 1 spans 1.5 to 3, so column 1 weighs 0.5 and column 2 weighs 1.
                for (int j = int(std::floor(y * fac)); j < std::ceil((y + 1) * fac); ++j)
                    for (int i = int(std::floor(x * fac)); i < std::ceil((x + 1) * fac); ++i) {
                        const double wx =
                            std::min((x + 1) * fac, i + 1.0) - std::max(x * fac, 1.0 * i);
                        const double wy =
                            std::min((y + 1) * fac, j + 1.0) - std::max(y * fac, 1.0 * j);
                        const uint8_t* p =
                            base.data() + (size_t(std::min(j, g.baseH - 1)) * g.baseW +
                                           std::min(i, g.baseW - 1)) *
                                              4;
                        // Source bytes lie blue, green, red; 2 - c puts red in sum[0].
                        for (int c = 0; c < 3; ++c)
                            sum[c] += p[2 - c] / 255.0 * wx * wy;
                        wsum += wx * wy;
                    }
                const double r = sum[0] / wsum, gg = sum[1] / wsum, b = sum[2] / wsum;
                const double luma = 0.2126 * r + 0.7152 * gg + 0.0722 * b;
                // BT.709 in limited range, in the packed byte order U, Y, V; the fourth byte is
                // not checked. The divisors are 1 - 0.0722 and 1 - 0.2126, the largest differences
                // possible, so pure blue gives U = 240.
                const double want[3] = {128 + 112 * (b - luma) / 0.9278, 16 + 219 * luma,
                                        128 + 112 * (r - luma) / 0.7874};
                const uint8_t* got = out.data() + (size_t(y) * outW + x) * 4;
                // The wanted value is unrounded, so half a step is taken off before rounding up: a
                // distance of 0.5 counts as 0, 1.5 as 1, and 1.6 as 2, which fails.
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, int(std::ceil(std::fabs(got[c] - want[c]) - 0.5)));
            }
        EXPECT_LE(worst, 1);
    }
}

TEST(CPUKernels, ColorKeyPathsGiveThePlainBytes) {
    if (!KernelPathSupported(KernelPath::SSE2))
        GTEST_SKIP() << "no SSE2 here";
    // 1027 pixels leave three over after SSE2's groups of four, so the tail is compared too.
    const auto in = Noise(4 * 1027, 3);
    const ColorKeyParams cases[] = {
        {0.5f, 0.5f, 0.5f, 0.25f, 0.2f, {1, 1, 1, 1}},
        {0.0f, 1.0f, 0.0f, 0.1f, 0.0f, {1, 1, 1, 0.5f}},
        {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, {0.5f, 1, 0.25f, 0.75f}},
    };
    for (const auto& params : cases) {
        std::vector<uint8_t> plain(in.size()), fast(in.size());
        ColorKeyRow(in.data(), plain.data(), 1027, params, KernelPath::Plain);
        ColorKeyRow(in.data(), fast.data(), 1027, params, KernelPath::SSE2);
        EXPECT_EQ(plain, fast);
    }
    // A pixel on the key is transparent; one far from it keeps its colour.
    const uint8_t px[8] = {128, 128, 128, 255, 255, 0, 0, 255};
    uint8_t out[8];
    // Checks absolute results, since the comparison above would miss a mistake both paths share.
    // Grey 128 is about 0.502, next to the 0.5 values that open case 0, so changing that case
    // affects these expectations.
    ColorKeyRow(px, out, 2, cases[0], KernelPath::Plain);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[7], 255);
    EXPECT_EQ(out[4], 255);
}

} // namespace
