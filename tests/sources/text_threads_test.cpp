// Texts laid out and drawn on several threads at once (several text sources rebuilding in
// their own threads, or a dialog measuring while the video thread draws) give the same
// pixels as on one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sources/text_renderer.h"

namespace {
std::vector<uint32_t> Render(const std::string& text) {
    TextStyle style;
    style.font = "DejaVu Sans";
    style.fontSize = 18;
    style.bUseOutline = true;
    TextRenderer renderer;
    if (!renderer.Layout(text, style))
        return {};
    int w = 0, h = 0;
    if (!TextTextureSize(renderer.MeasuredWidth(), renderer.MeasuredHeight(), style, w, h))
        return {};
    std::vector<uint32_t> pixels(size_t(w) * h);
    renderer.Draw({reinterpret_cast<uint8_t*>(pixels.data()), w, h, w * 4});
    return pixels;
}
} // namespace

TEST(TextThreads, RenderersOnSeveralThreadsDrawAlike) {
    const std::vector<std::string> texts = {"First thread", "Second, longer text", "三号线程",
                                            "Fourth"};
    std::vector<std::vector<uint32_t>> expected;
    for (const auto& text : texts)
        expected.push_back(Render(text));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < texts.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round)
                if (Render(texts[t]) != expected[t])
                    ++mismatches;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
