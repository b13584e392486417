// The microphone list of the settings window against the real sound server: it shows the
// server's sources after the two fixed choices, and the source the host picks is the one
// the next session records (a tone played into one sink only is found, or not, in the
// recording as the choice says).
#include <QComboBox>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "base/text_convert.h"
#include "noise.h"
#include "session_support.h"
#include "settings_fixture.h"
#include "ui_test_app.h"

namespace {

// A null sink of this test's own on the running sound server, removed again at the end.
class ExtraSink {
public:
    explicit ExtraSink(const std::string& name) {
        ProcessResult r =
            RunProcess({"pactl", "load-module", "module-null-sink", "sink_name=" + name,
                        "sink_properties=device.description=SettingsProbe"},
                       {}, 20);
        if (r.exitCode == 0)
            module = r.out.substr(0, r.out.find('\n'));
    }
    ~ExtraSink() {
        if (!module.empty())
            RunProcess({"pactl", "unload-module", module}, {}, 20);
    }
    bool Ok() const { return !module.empty(); }

private:
    std::string module;
};

double Rms(const std::vector<float>& stereo, size_t first, size_t count) {
    double sum = 0;
    for (size_t i = first * 2; i < (first + count) * 2 && i < stereo.size(); ++i)
        sum += double(stereo[i]) * double(stereo[i]);
    return std::sqrt(sum / double(count * 2));
}

class SettingsDeviceTest : public SettingsTest {
protected:
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER") || !TestApp(true))
            GTEST_SKIP() << "needs the PulseAudio and Xvfb of scripts/with-services";
        SettingsTest::SetUp();
    }
};

TEST_F(SettingsDeviceTest, TheListShowsTheServersSourcesAndThePickedOneIsRecorded) {
    ExtraSink extra("tidra_settings_probe");
    ASSERT_TRUE(extra.Ok()) << "pactl could not add a null sink";
    SinkTone tone("tidra_settings_probe", 40);
    ASSERT_TRUE(tone.Ok()) << "cannot play the tone with pacat";
    // The null sink hands the tone to its monitor only after its own latency.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    struct Choice {
        const char* id;
        bool bToneExpected;
    };
    for (const Choice& c :
         {Choice{"tidra_settings_probe.monitor", true}, Choice{"tidra_mic.monitor", false}}) {
        SCOPED_TRACE(c.id);
        UseProfile("[Video]\nDownscale=3.0\n");
        CSystemSettingWnd& w = Open();
        auto* box = w.FindControl<QComboBox>("audiodevicebox");
        ASSERT_NE(box, nullptr);
        ASSERT_GE(box->count(), 4) << "the fixed choices and at least the two sources";
        EXPECT_EQ(box->itemText(0).toStdString(), "停用设备");
        EXPECT_EQ(box->itemText(1).toStdString(), "使用默认设备");
        int item = -1;
        std::vector<std::string> texts;
        for (int i = 0; i < box->count(); ++i) {
            texts.push_back(box->itemText(i).toStdString());
            if (w.Devices()[size_t(i)].id == c.id)
                item = i;
        }
        ASSERT_GE(item, 2) << "not in the list: " << testing::PrintToString(texts);
        // The desktop sound is a source of its own in the session, not a microphone.
        for (const CSystemSettingWnd::Device& d : w.Devices())
            EXPECT_NE(d.id, "tidra_desktop.monitor");
        EXPECT_NE(box->itemText(item).toStdString().find("SettingsProbe") == std::string::npos,
                  std::string(c.id) == "tidra_settings_probe.monitor")
            << box->itemText(item).toStdString();
        box->setCurrentIndex(item);
        ASSERT_TRUE(w.Save());
        EXPECT_EQ(Key("Audio", "Device"), c.id);
        window.reset();

        // The next session, from the same program folder.
        const std::string file = home->Path() + "device.mp4";
        std::filesystem::remove(file);
        ProcessResult r = RunProcess(
            {SessionBinary(), "--home", home->Path(), "--seconds", "8", "--record", file}, {}, 120);
        ASSERT_FALSE(r.bTimedOut) << r.All();
        ASSERT_EQ(r.exitCode, 0) << r.All();
        std::vector<float> stereo = DecodeAudioStereo(file);
        ASSERT_GT(stereo.size(), size_t(44100 * 2 * 3)) << r.All();
        const size_t first = 22050, count = stereo.size() / 2 - first - 11025;
        const double rms = Rms(stereo, first, count);
        std::printf("%s: level %.4f\n", c.id, rms);
        if (c.bToneExpected) {
            Peak peak = StrongestFrequency(stereo, first, count, 0);
            EXPECT_NEAR(peak.frequency, 1000.0, 10.0);
            EXPECT_GT(peak.share, 0.5);
            EXPECT_GT(rms, 0.05);
        } else {
            EXPECT_LT(rms, 0.001);
        }
    }
}

} // namespace
