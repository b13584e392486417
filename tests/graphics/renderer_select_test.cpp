// The choice of renderer: the setting's values, what "auto" makes of a GL probe, and the
// choice on this machine as a session start meets it (with a working and a broken EGL).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/log.h"
#include "graphics/cpu/cpu_system.h"
#include "graphics/gl/gl_probe.h"
#include "graphics/select/renderer.h"

namespace {

// Tests the choice between the GL and CPU renderers in three layers. First come the parsing of the
// setting text and the rule that turns probe results into a decision, both as plain tables with no
// graphics system. Then real systems are made on this machine, and what a probe reports selects
// which outcome is expected. The last test runs a helper program in a child process and judges it
// by its printed output and exit status.
TEST(RendererSelection, SettingValues) {
    struct Case {
        const char* text;
        bool ok;
        RendererChoice choice;
    };
    const Case cases[] = {{"auto", true, RendererChoice::Auto},
                          {"GL", true, RendererChoice::GL},
                          {" cpu ", true, RendererChoice::CPU},
                          {"vulkan", false, {}},
                          {"", false, {}},
                          {"cpu2", false, {}}};
    for (const Case& c : cases) {
        RendererChoice choice = RendererChoice::Auto;
        EXPECT_EQ(ParseRendererChoice(c.text, choice), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(choice, c.choice) << c.text;
        }
    }
}

// The renderer string decides alone when GL is usable. The AMD entry holds "LLVM 15.0.6" just as
// the llvmpipe one does, yet must stay on GL, so a match on "LLVM" would be wrong. Only the
// unusable case also asks for a warning.
TEST(RendererSelection, AutoTakesTheCPUForSoftwareRasterisersAndBrokenGL) {
    struct Case {
        bool usable;
        const char* renderer;
        bool cpu, warn;
    };
    const Case cases[] = {
        {true, "llvmpipe (LLVM 15.0.6, 256 bits)", true, false},
        {true, "softpipe", true, false},
        {true, "Mesa X11 swrast", true, false},
        {true, "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", false, false},
        {true, "NVIDIA GeForce GTX 1660/PCIe/SSE2", false, false},
        {false, "", true, true},
    };
    for (const Case& c : cases) {
        const RendererDecision d = DecideAutoRenderer(c.usable, c.renderer, "no EGL display");
        EXPECT_EQ(d.bCPU, c.cpu) << c.renderer;
        EXPECT_EQ(d.bWarn, c.warn) << c.renderer;
        EXPECT_FALSE(d.reason.empty());
    }
}

// Both variables are cleared before each test, because a TIDRA_RENDERER inherited from the
// caller's shell would override the setting under test. It is cleared again afterwards so that a
// value set by one test does not reach the next.
class RendererOnThisMachine : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("TIDRA_RENDERER");
        info.width = 64;
        info.height = 36;
    }
    void TearDown() override { unsetenv("TIDRA_RENDERER"); }
    GraphicsWindowInfo info;
};

TEST_F(RendererOnThisMachine, AutoFollowsTheProbeAndSaysWhy) {
    const GLProbeResult probe = ProbeGL(info);
    LogCapture log;
    auto gs = CreateGraphicsSystem(info, "auto");
    ASSERT_TRUE(gs);
    const bool bCPU = dynamic_cast<CPUSystem*>(gs.get()) != nullptr;
    // The expectation follows the probe's own result, so the test holds on machines with hardware
    // GL, software GL or none.
    if (probe.bUsable && IsSoftwareRasterizer(probe.renderer)) {
        EXPECT_TRUE(bCPU);
        EXPECT_EQ(log.Count("Renderer: cpu (auto: the GL renderer \"" + probe.renderer +
                            "\" is a software rasteriser)"),
                  1);
    } else if (probe.bUsable) {
        EXPECT_FALSE(bCPU);
        EXPECT_EQ(log.Count("Renderer: gl (auto:"), 1);
    } else {
        EXPECT_TRUE(bCPU);
    }
}

TEST_F(RendererOnThisMachine, GLAndCPUAreForcedByTheSettingOrTheEnvironment) {
    if (!ProbeGL(info).bUsable)
        GTEST_SKIP() << "no usable GL here";
    {
        LogCapture log;
        auto gs = CreateGraphicsSystem(info, "gl");
        EXPECT_EQ(dynamic_cast<CPUSystem*>(gs.get()), nullptr);
        EXPECT_EQ(log.Count("Renderer: gl ([Video] Renderer is gl)"), 1);
    }
    // The environment wins over the setting: "gl" is still passed below, but the CPU system must
    // come out.
    setenv("TIDRA_RENDERER", "cpu", 1);
    LogCapture log;
    auto gs = CreateGraphicsSystem(info, "gl");
    EXPECT_NE(dynamic_cast<CPUSystem*>(gs.get()), nullptr);
    EXPECT_EQ(log.Count("Renderer: cpu (TIDRA_RENDERER is cpu)"), 1);
}

// A machine whose EGL cannot be loaded still gets a renderer, with a warning. The EGL
// vendor is chosen once per process, so this runs in a child with the vendor list emptied.
TEST_F(RendererOnThisMachine, BrokenEGLFallsBackToTheCPUWithAWarning) {
    const std::string tool = std::string(TIDRA_BINARY_DIR) + "/tests/graphics/renderer_choice_tool";
    // Standard error is merged into the pipe so that log lines and the tool's own line can both be
    // searched, whichever stream they use.
    const std::string command = "env -u DISPLAY __EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json "
                                "TIDRA_RENDERER=auto " +
                                tool + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 512> buf;
    // A line longer than 511 characters arrives in several pieces, which the appending joins
    // again.
    while (fgets(buf.data(), int(buf.size()), pipe))
        output += buf.data();
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_NE(output.find("Renderer: cpu (auto: no usable OpenGL 3.3:"), std::string::npos)
        << output;
    EXPECT_NE(output.find("chosen: cpu"), std::string::npos) << output;
}

} // namespace
