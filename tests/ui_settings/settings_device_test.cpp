// The microphone list of the settings window against the real sound server: it shows the
// server's sources after the two fixed choices, and the source the host picks is the one
// the next session records (a tone played into one sink only is found, or not, in the
// recording as the choice says), at the boost typed in the window; the video quality picked
// is the one the session's encoder uses.
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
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

// The tone's level as the median of 100 ms block levels: a short gap (the tone player or a
// slow sanitizer-built session falling behind for a moment) then does not pass for a change
// of the boost, as it does in the level of the whole span.
double MedianBlockRms(const std::vector<float>& stereo, size_t first, size_t count) {
    const size_t block = 4410;
    std::vector<double> levels;
    for (size_t at = first; at + block <= first + count; at += block)
        levels.push_back(Rms(stereo, at, block));
    if (levels.empty())
        return 0;
    std::nth_element(levels.begin(), levels.begin() + std::ptrdiff_t(levels.size() / 2),
                     levels.end());
    return levels[levels.size() / 2];
}

// True once a quarter second read from the source carries sound: the null sink hands what is
// played into it to its monitor only after its own latency. Asked a bounded number of times.
bool SourceCarriesSound(const std::string& source) {
    for (int attempt = 0; attempt < 80; ++attempt) {
        ProcessResult r = RunProcess({"sh", "-c",
                                      "parec --raw --format=s16le --rate=44100 --channels=2 "
                                      "--device=\"$0\" | head -c 44100",
                                      source},
                                     {}, 20);
        std::vector<float> stereo;
        for (size_t i = 0; i + 1 < r.out.size(); i += 2)
            stereo.push_back(
                float(int16_t(uint16_t(uint8_t(r.out[i])) | uint16_t(uint8_t(r.out[i + 1]) << 8))) /
                32768.0f);
        if (stereo.size() >= 2 && Rms(stereo, 0, stereo.size() / 2) > 0.05)
            return true;
    }
    return false;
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
    SinkTone tone("tidra_settings_probe", 120);
    ASSERT_TRUE(tone.Ok()) << "cannot play the tone with pacat";
    ASSERT_TRUE(SourceCarriesSound("tidra_settings_probe.monitor"))
        << "the tone never reached the sink's monitor";

    // The boost typed in the window scales what the next session records from that source;
    // the quality picked sets x264's constant rate factor (30 - quality).
    struct Choice {
        const char* id;
        const char* boost;
        int quality;
        bool bToneExpected;
    };
    double unboosted = 0;
    for (const Choice& c : {Choice{"tidra_settings_probe.monitor", "1", 3, true},
                            Choice{"tidra_settings_probe.monitor", "2", 8, true},
                            Choice{"tidra_mic.monitor", "1", 5, false}}) {
        SCOPED_TRACE(std::string(c.id) + " boost " + c.boost);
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
        w.FindControl<QLineEdit>("audiovoledit")->setText(QString::fromLatin1(c.boost));
        w.FindControl<QComboBox>("videolevelbox")->setCurrentIndex(c.quality);
        ASSERT_TRUE(w.Save());
        EXPECT_EQ(Key("Audio", "Device"), c.id);
        EXPECT_EQ(Key("Audio", "MicBoostMultiple"), c.boost);
        window.reset();

        // The next session, from the same program folder.
        const std::string file = home->Path() + "device.mp4";
        std::filesystem::remove(file);
        ProcessResult r = RunProcess(
            {SessionBinary(), "--home", home->Path(), "--seconds", "8", "--record", file}, {}, 120);
        ASSERT_FALSE(r.bTimedOut) << r.All();
        ASSERT_EQ(r.exitCode, 0) << r.All();
        const std::string options = X264Options(file);
        EXPECT_NE(options.find(" crf=" + std::to_string(30 - c.quality) + ".0 "), std::string::npos)
            << options;
        std::vector<float> stereo = DecodeAudioStereo(file);
        ASSERT_GT(stereo.size(), size_t(44100 * 2 * 3)) << r.All();
        const size_t first = 22050, count = stereo.size() / 2 - first - 11025;
        const double rms = Rms(stereo, first, count);
        std::printf("%s, boost %s: level %.4f\n", c.id, c.boost, rms);
        if (c.bToneExpected) {
            Peak peak = StrongestFrequency(stereo, first, count, 0);
            EXPECT_NEAR(peak.frequency, 1000.0, 10.0);
            EXPECT_GT(peak.share, 0.5);
            EXPECT_GT(rms, 0.05);
            // The encoder's loss is the same at both levels; the tone stays below full scale.
            const double level = MedianBlockRms(stereo, first, count);
            if (std::string(c.boost) == "1")
                unboosted = level;
            else
                EXPECT_NEAR(level / unboosted, 2.0, 0.1);
        } else {
            EXPECT_LT(rms, 0.001);
        }
    }
}

} // namespace
