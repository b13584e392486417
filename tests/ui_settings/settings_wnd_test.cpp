// The settings window driven by control name (offscreen): what it shows for a profile, what
// saving writes, the keys the session reads, damaged profiles, apply, save and log-off, the
// account page after a real login and the sound server's device list.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>

#include "app/settings.h"
#include "base/text_convert.h"
#include "net_test_support.h"
#include "settings_fixture.h"
#include "ui/controls.h"
#include "ui/head_button.h"
#include "ui/message_box.h"
#include "ui_test_app.h"

namespace {

using Change = std::function<void(CSystemSettingWnd&)>;

// setText does not consult a validator, so a case can put in values the keyboard might not allow,
// such as 150 for the frame rate. The name must be that of a line edit in the skin, as the result
// of the lookup is used unchecked.
void SetEdit(CSystemSettingWnd& w, const char* name, const char* text) {
    w.FindControl<QLineEdit>(name)->setText(QString::fromUtf8(text));
}

// The index is the item's position counted from zero, not its text. The box must exist under this
// name.
void SetBox(CSystemSettingWnd& w, const char* name, int index) {
    w.FindControl<QComboBox>(name)->setCurrentIndex(index);
}

// One row of the table below: the profile is loaded, `shown` is compared, `change` is applied, the
// window saves, and `saved` is compared. A row without a change therefore tests what loading alone
// does to odd values, for instance SendBufferSize=4000, which shows as 5840 and is saved as 5840.
struct ProfileCase {
    const char* name;
    const char* profile;
    Change change;                                          // made before saving
    std::vector<std::pair<const char*, const char*>> shown; // control, text after loading
    std::vector<std::tuple<const char*, const char*, const char*>> saved; // section, key, value
};

// googletest finds this by its name and argument type and uses it to print the parameter. Without
// it a failing case would be described by the raw bytes of the struct.
void PrintTo(const ProfileCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already brings testing::Test as a base, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class SettingsProfile : public SettingsTest, public testing::WithParamInterface<ProfileCase> {};

// The checks keep to the order of load, change and save. `shown` describes the window before the
// change: the case that types 5 still expects 30 in fpsedit, and only the saved key is 10.
TEST_P(SettingsProfile, ShowsTheKeyThatTakesEffectAndSavesSaneValues) {
    const ProfileCase& c = GetParam();
    UseProfile(c.profile);
    CSystemSettingWnd& w = Open();
    for (auto& [control, text] : c.shown)
        EXPECT_EQ(Shown(w, control).toStdString(), text) << control;
    // Rows that pass nullptr hold an empty function, and calling one throws.
    if (c.change)
        c.change(w);
    // Called directly instead of through the button, so no modal loop is needed. The keys are then
    // read from the open settings, where an absent one reads as "<missing>" and fails the
    // comparison.
    w.Save();
    for (auto& [section, key, value] : c.saved)
        EXPECT_EQ(Key(section, key), value) << "[" << section << "] " << key;
    // Every save resets the base size to the primary screen.
    QSize screen = PrimaryScreenPixels();
    // Checked for all rows, which is why BaseSizeFollowsTheScreen can leave its own lists empty:
    // it only supplies 640x360 as the old size to be replaced.
    EXPECT_EQ(AppConfig().GetInt("Video", "BaseWidth"), screen.width());
    EXPECT_EQ(AppConfig().GetInt("Video", "BaseHeight"), screen.height());
}

// The last argument turns a row's name into the test's suffix, so a new row needs a name that is
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Window, SettingsProfile,
    testing::Values(
        ProfileCase{"FpsBelowTheRangeSavesTen",
                    "[Video]\nFPS=30\n",
                    [](CSystemSettingWnd& w) { SetEdit(w, "fpsedit", "5"); },
                    {{"fpsedit", "30"}},
                    {{"Video", "FPS", "10"}}},
        ProfileCase{"FpsAboveTheRangeSavesHundred",
                    "[Video]\nFPS=30\n",
                    [](CSystemSettingWnd& w) { SetEdit(w, "fpsedit", "150"); },
                    {},
                    {{"Video", "FPS", "100"}}},
        ProfileCase{"MicBoostZeroSavesOne",
                    "[Audio]\nMicBoostMultiple=4\n",
                    [](CSystemSettingWnd& w) { SetEdit(w, "audiovoledit", "0"); },
                    {{"audiovoledit", "4"}},
                    {{"Audio", "MicBoostMultiple", "1"}}},
        ProfileCase{"MicBoostAboveTheRangeSavesTwenty",
                    "",
                    [](CSystemSettingWnd& w) { SetEdit(w, "audiovoledit", "35"); },
                    {{"audiovoledit", "1"}},
                    {{"Audio", "MicBoostMultiple", "20"}}},
        ProfileCase{"UnknownSendBufferShowsAndSaves5840",
                    "[Publish]\nSendBufferSize=4000\n",
                    nullptr,
                    {{"sendcombox", "5840"}},
                    {{"Publish", "SendBufferSize", "5840"}}},
        ProfileCase{"BaseSizeFollowsTheScreen",
                    "[Video]\nBaseWidth=640\nBaseHeight=360\n",
                    nullptr,
                    {},
                    {}},
        // The encoder's and audio capture's keys are shown, not the window's own old ones,
        // and both are written.
        ProfileCase{
            "EncoderKeysAreShownAndBothWritten",
            "[Video Encoding]\nQuality=3\nMaxBitrate=700\nBitrate=300\n"
            "[Audio Encoding]\nQuality=9\n"
            "[Audio]\nUseHighQualityResampling=1\n[Video]\nUseHighQualityResampling=0\n",
            nullptr,
            {{"videolevelbox", "3"}, {"maxVideoSpeededit", "700"}, {"UseHighQuailityOpt", "1"}},
            {{"Video Encoding", "Quality", "3"},
             {"Audio Encoding", "Quality", "3"},
             {"Video Encoding", "MaxBitrate", "700"},
             {"Video Encoding", "Bitrate", "700"},
             {"Audio", "UseHighQualityResampling", "1"},
             {"Video", "UseHighQualityResampling", "1"}}},
        ProfileCase{
            "ChangedEncoderValuesReachTheEncoderKeys",
            "",
            [](CSystemSettingWnd& w) {
                // This one box feeds two keys: item 5 is expected as Quality=5 under both Video
                // Encoding and Audio Encoding.
                SetBox(w, "videolevelbox", 5);
                // The bit rate and the buffer are given different numbers, 600 and 900, so that
                // swapping the two keys or copying one into the other would be noticed.
                SetEdit(w, "maxVideoSpeededit", "600");
                SetEdit(w, "maxVideoBufferedit", "900");
                SetSelected(w.FindControl("UseHighQuailityOpt"), true);
            },
            {{"videolevelbox", "8"}, {"maxVideoSpeededit", "1000"}, {"UseHighQuailityOpt", "0"}},
            {{"Video Encoding", "Quality", "5"},
             {"Audio Encoding", "Quality", "5"},
             {"Video Encoding", "MaxBitrate", "600"},
             {"Video Encoding", "BufferSize", "900"},
             {"Audio", "UseHighQualityResampling", "1"}}},
        ProfileCase{"QualityBeyondTheBoxShowsEight",
                    "[Video Encoding]\nQuality=11\n",
                    nullptr,
                    {{"videolevelbox", "8"}},
                    {{"Video Encoding", "Quality", "8"}}},
        // A new profile's factor 1.0 must survive a save without a change.
        ProfileCase{"DownscaleOneIsKept",
                    "[Video]\nDownscale=1.0\n",
                    nullptr,
                    {{"medialevelbox", "1.0 (原始尺寸)"}},
                    {{"Video", "Downscale", "1"}}},
        ProfileCase{"DownscaleTwoPointTwoFive",
                    "[Video]\nDownscale=2.25\n",
                    nullptr,
                    {{"medialevelbox", "2.25"}},
                    {{"Video", "Downscale", "2.25"}}},
        ProfileCase{"DownscaleTheSessionRefusesSavesThree",
                    "[Video]\nDownscale=1.25\n",
                    nullptr,
                    {{"medialevelbox", "3.0"}},
                    {{"Video", "Downscale", "3"}}},
        ProfileCase{"CodecWithoutRegardToCase",
                    "[Audio Encoding]\nCodec=mp3\nBitrate=192\n",
                    nullptr,
                    {{"audiocodebox", "MP3"}, {"audiolevelbox", "192"}},
                    {{"Audio Encoding", "Codec", "MP3"}, {"Audio Encoding", "Bitrate", "192"}}},
        ProfileCase{"AudioBitrateOutsideTheTableSaves96",
                    "[Audio Encoding]\nCodec=Vorbis\nBitrate=100\n",
                    nullptr,
                    {{"audiocodebox", "AAC"}, {"audiolevelbox", "96"}},
                    {{"Audio Encoding", "Codec", "AAC"}, {"Audio Encoding", "Bitrate", "96"}}},
        ProfileCase{"PriorityWithoutRegardToCase",
                    "[General]\nPriority=above normal\n",
                    nullptr,
                    {{"theadcombox", "高于标准"}},
                    {{"General", "Priority", "Above Normal"}}},
        ProfileCase{"UnknownPrioritySavesNormal",
                    "[General]\nPriority=Realtime\n",
                    nullptr,
                    {{"theadcombox", "标准"}},
                    {{"General", "Priority", "Normal"}}},
        ProfileCase{"OptionsShowNonzeroAsChecked",
                    "[Video]\nDisableAero=0\nUnlockFPS=7\n[Audio]\nForceMicMono=0\n"
                    "[General]\nUseMultithreadedOptimizations=0\n[Video Encoding]\nUseSyncFix=1\n",
                    nullptr,
                    {{"DisableAeroopt", "0"},
                     {"unlockfpsopt", "1"},
                     {"EnableSingleopt", "0"},
                     {"mutithreadopt", "0"},
                     {"syncFixopt", "1"}},
                    {{"Video", "DisableAero", "0"},
                     {"Video", "UnlockFPS", "1"},
                     {"Audio", "ForceMicMono", "0"},
                     {"General", "UseMultithreadedOptimizations", "0"},
                     {"Video Encoding", "UseSyncFix", "1"}}}),
    [](const testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

// A profile whose keys are all missing, or all hold the same garbage, opens with the
// window's defaults and saves values a session can use; what the window does not own stays.
TEST_F(SettingsTest, MissingAndGarbageKeysOpenWithTheDefaults) {
    // The keys that receive the garbage. Publish/URL is not among them, as it serves as the key
    // the window must leave alone.
    const char* keys[][2] = {
        {"Audio Encoding", "Quality"},
        {"Audio Encoding", "Codec"},
        {"Audio Encoding", "Bitrate"},
        {"Video Encoding", "Quality"},
        {"Video Encoding", "Bitrate"},
        {"Video Encoding", "MaxBitrate"},
        {"Video Encoding", "BufferSize"},
        {"Video", "Downscale"},
        {"Video", "FPS"},
        {"Audio", "MicBoostMultiple"},
        {"General", "Priority"},
        {"Publish", "SendBufferSize"},
    };
    // What the controls show for any of the bad values. For the frame rate this is 10 even when
    // the garbage is a huge number, so a bad value is not simply clamped to the upper end of 100.
    const std::vector<std::pair<const char*, const char*>> defaults = {
        {"videolevelbox", "8"},
        {"audiocodebox", "AAC"},
        {"audiolevelbox", "96"},
        {"maxVideoSpeededit", "1000"},
        {"maxVideoBufferedit", "1000"},
        {"medialevelbox", "3.0"},
        {"fpsedit", "10"},
        {"audiovoledit", "1"},
        {"theadcombox", "标准"},
        {"sendcombox", "5840"},
    };
    // The same defaults as the profile stores them. The spelling can differ from the box: the
    // factor shown as 3.0 is saved as 3, and the priority is saved by its English name.
    const std::vector<std::tuple<const char*, const char*, const char*>> sane = {
        {"Video Encoding", "Quality", "8"},
        {"Video Encoding", "MaxBitrate", "1000"},
        {"Video Encoding", "BufferSize", "1000"},
        {"Audio Encoding", "Codec", "AAC"},
        {"Audio Encoding", "Bitrate", "96"},
        {"Video", "Downscale", "3"},
        {"Video", "FPS", "10"},
        {"Audio", "MicBoostMultiple", "1"},
        {"General", "Priority", "Normal"},
        {"Publish", "SendBufferSize", "5840"},
    };
    // The empty string stands for missing keys. The long row of nines does not fit in 64 bits;
    // 12345678901 fits in 64 but not in 32, where it would be cut to 3755744309, or -539222987
    // when signed, so a parser that drops the upper bits is caught too.
    for (const char* garbage : {"", "abc", "-5", "99999999999999999999999", "12345678901"}) {
        SCOPED_TRACE(std::string("garbage: '") + garbage + "'");
        std::string text = "[Publish]\nURL=rtmp://keep.example/live/\n";
        // A header is written before each key, so sections come up repeatedly, and [Publish]
        // appears both at the top and at the end. The result relies on repeated sections being
        // read as one.
        if (*garbage)
            for (auto& [section, key] : keys)
                text += std::string("[") + section + "]\n" + key + "=" + garbage + "\n";
        UseProfile(text);
        // The reference is good for this pass only: the next Open replaces the window and destroys
        // this one.
        CSystemSettingWnd& w = Open();
        for (auto& [control, shown] : defaults)
            EXPECT_EQ(Shown(w, control).toStdString(), shown) << control;
        w.Save();
        for (auto& [section, key, value] : sane)
            EXPECT_EQ(Key(section, key), value) << "[" << section << "] " << key;
        // Survives both the repeated [Publish] section and the save.
        EXPECT_EQ(Key("Publish", "URL"), "rtmp://keep.example/live/");
    }
}

TEST_F(SettingsTest, TheFiveOptionsShowTheirPages) {
    // Runs on the empty profile that SetUp opened.
    CSystemSettingWnd& w = Open();
    auto* tab = w.FindControl<QStackedWidget>("setting_tab");
    ASSERT_NE(tab, nullptr);
    // The position in this array is the page number, so the order has to match the pages of
    // setting_tab.
    const char* options[] = {"encodeopt", "playopt", "audioopt", "systemopt", "baseopt"};
    // No page follows itself, and the first one asked for is 2, not the 0 a stacked widget starts
    // at by default, so a click that does nothing shows up as a wrong index.
    for (int page : {2, 0, 4, 1, 3}) {
        w.FindControl<QAbstractButton>(options[page])->click();
        EXPECT_EQ(tab->currentIndex(), page) << options[page];
    }
    // Each page holds its own controls.
    EXPECT_TRUE(
        tab->widget(CSystemSettingWnd::kEncodePage)->isAncestorOf(w.FindControl("audiocodebox")));
    // isAncestorOf looks at the widget tree and not at visibility, so pages that are not in front
    // can be checked as well.
    EXPECT_TRUE(tab->widget(CSystemSettingWnd::kVideoPage)->isAncestorOf(w.FindControl("fpsedit")));
    EXPECT_TRUE(
        tab->widget(CSystemSettingWnd::kAudioPage)->isAncestorOf(w.FindControl("audiodevicebox")));
    EXPECT_TRUE(
        tab->widget(CSystemSettingWnd::kSystemPage)->isAncestorOf(w.FindControl("sendcombox")));
    EXPECT_TRUE(
        tab->widget(CSystemSettingWnd::kAccountPage)->isAncestorOf(w.FindControl("Registtime")));
}

// The window run modally as the main window runs it, with a step on its buttons once it is
// up; the message boxes it asks are answered by `answer` (the button's name) and recorded.
struct ModalRun {
    // In the order the boxes came up, one entry for each, so tests can tell by position which
    // button led to which message.
    std::vector<std::pair<QString, QString>> asked; // text, caption
    // Taken after the step has returned and before the helper closes the window itself. It also
    // stays false if no settings window was found.
    bool bOpenAfterAnswer = false;
    // The profile's text at that same moment, which separates what the step wrote from anything
    // written while closing.
    std::string profileAfterAnswer;
};

// Both hooks are set up first, because ShowSystemSettings blocks in its modal loop and the zero
// timer fires inside it. When the step clicks a button that asks something, the box runs a nested
// loop, the observer has it answered there, and the click returns with the answer already dealt
// with. The result is the window's own code: 0 for the close button, 1 for save, 2 for a confirmed
// log-off.
int RunModal(ModalRun& run, const char* answer, const std::function<void(CSystemSettingWnd&)>& step,
             const std::function<std::string()>& profileText) {
    // Stays installed after the return, until the next RunModal replaces it or TearDown clears it.
    // It refers to `run`, so no message box may open once that object is gone.
    SetMessageBoxObserver([&run, answer](CMessageBoxWnd& box) {
        // The texts are copied now, while the box is still there.
        run.asked.emplace_back(box.FindControl<QLabel>("MessageText")->text(),
                               box.FindControl<QLabel>("MessageTitle")->text());
        // Put off so that the click comes from the event loop and not from within the observer.
        // With the box as the timer's context, the click is dropped if the box is destroyed first.
        QTimer::singleShot(0, &box,
                           [&box, answer] { box.FindControl<QAbstractButton>(answer)->click(); });
    });
    // Captures the parameters by reference, which holds because this function is still waiting in
    // ShowSystemSettings when the timer fires.
    QTimer::singleShot(0, [&] {
        // ShowSystemSettings makes the window itself and returns only its code, so the window has
        // to be looked up among the visible top-level widgets.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* w = qobject_cast<CSystemSettingWnd*>(top); w && w->isVisible()) {
                step(*w);
                // The step may have ended the dialog, as save and a confirmed log-off do. Its loop
                // cannot return before this handler does, so the window can still be asked here.
                run.bOpenAfterAnswer = w->isVisible();
                run.profileAfterAnswer = profileText();
                // A window the step left open would keep the modal loop running and the test would
                // hang. Closing it this way gives code 0.
                if (w->isVisible())
                    w->FindControl<QAbstractButton>("closebtn")->click();
                return;
            }
    });
    return ShowSystemSettings(nullptr);
}

// Compared as a whole, so a change to the wording in the window has to be made here too.
const QString kLogoffQuestion =
    "当前已经登录,是否退出当前帐号？如果正在直播将会导致退出当前推送流系统模块";

// The frame rate is edited before the log-off is cancelled, so a save made too early would put 50
// into the file and be seen.
TEST_F(SettingsTest, CancelledLogoffChangesNothingAndKeepsTheWindowOpen) {
    UseProfile("[Video]\nFPS=30\n");
    const std::string before = ProfileText();
    ModalRun run;
    int code = RunModal(
        run, "cancelbtn",
        [](CSystemSettingWnd& w) {
            SetEdit(w, "fpsedit", "50");
            w.FindControl<QAbstractButton>("logoffbtn")->click();
        },
        [this] { return ProfileText(); });
    // An assertion, not an expectation, since the next lines index into the list.
    ASSERT_EQ(run.asked.size(), 1u);
    EXPECT_EQ(run.asked[0].first, kLogoffQuestion);
    EXPECT_EQ(run.asked[0].second, "温馨提醒");
    EXPECT_TRUE(run.bOpenAfterAnswer);
    // Compared here as it was with the window still open, and once more at the end after it was
    // closed.
    EXPECT_EQ(run.profileAfterAnswer, before);
    EXPECT_EQ(code, 0) << "closed with its close button afterwards";
    EXPECT_EQ(ProfileText(), before);
}

// Only the log-off button is pressed, yet the edit must be stored: confirming saves first and then
// closes with 2, the code that sets this ending apart from save and cancel.
TEST_F(SettingsTest, ConfirmedLogoffSavesAndClosesWithTwo) {
    UseProfile("[Video]\nFPS=30\n");
    ModalRun run;
    int code = RunModal(
        run, "okbtn",
        [](CSystemSettingWnd& w) {
            SetEdit(w, "fpsedit", "50");
            w.FindControl<QAbstractButton>("logoffbtn")->click();
        },
        [this] { return ProfileText(); });
    ASSERT_EQ(run.asked.size(), 1u);
    EXPECT_EQ(run.asked[0].first, kLogoffQuestion);
    // Closed by the answer itself, so the helper's own click on closebtn, which would have given
    // 0, did not take place.
    EXPECT_FALSE(run.bOpenAfterAnswer);
    EXPECT_EQ(code, 2);
    // Read from the settings that are still open, after the window has ended.
    EXPECT_EQ(Key("Video", "FPS"), "50");
}

// Two runs on one profile: the first applies 25 and is closed by the helper, the second saves 40
// and closes by itself.
TEST_F(SettingsTest, ApplySavesTellsAndStaysOpenSaveClosesWithOne) {
    UseProfile("[Video]\nFPS=30\n");
    ModalRun run;
    int code = RunModal(
        run, "okbtn",
        [](CSystemSettingWnd& w) {
            SetEdit(w, "fpsedit", "25");
            w.FindControl<QAbstractButton>("Applybtn")->click();
        },
        [this] { return ProfileText(); });
    ASSERT_EQ(run.asked.size(), 1u);
    EXPECT_EQ(run.asked[0].first, "应用成功!部分参数必须在下一次启动直播方能生效");
    EXPECT_EQ(run.asked[0].second, "温馨提示");
    EXPECT_TRUE(run.bOpenAfterAnswer);
    // Read while the window was still open, so the new value came from apply and not from closing.
    EXPECT_NE(run.profileAfterAnswer.find("FPS=25"), std::string::npos) << run.profileAfterAnswer;
    // Having applied does not change the code; the close button still gives 0.
    EXPECT_EQ(code, 0);

    // A new record, so that the list of questions starts empty and shows that save asks nothing
    // when it succeeds.
    ModalRun saveRun;
    code = RunModal(
        saveRun, "okbtn",
        [](CSystemSettingWnd& w) {
            SetEdit(w, "fpsedit", "40");
            w.FindControl<QAbstractButton>("savebtn")->click();
        },
        [this] { return ProfileText(); });
    EXPECT_TRUE(saveRun.asked.empty());
    EXPECT_EQ(code, 1);
    EXPECT_EQ(Key("Video", "FPS"), "40");
}

// A profile damaged in the middle: the window says which file, shows the defaults for what
// could not be read, and saving keeps every line of the file, read or not.
TEST_F(SettingsTest, ADamagedProfileIsNamedAndSavingKeepsItsUnreadLines) {
    // A header without its closing bracket, a key below it, a line that is no setting at all, and
    // a key that stands under a sound [Publish] header but after the damage.
    const char* unread[] = {"[Audio", "MicBoostMultiple=5", "this is no setting",
                            "URL=rtmp://keep.example/live/"};
    // FPS=30 comes before the damage and is the one value the window is expected to read.
    UseProfile(std::string("[Video]\nFPS=30\n") + unread[0] + "\n" + unread[1] + "\n" + unread[2] +
               "\n[Publish]\n" + unread[3] + "\n");
    CSystemSettingWnd& w = Open();
    auto* notice = w.FindControl<QLabel>("settingerror_lab");
    ASSERT_NE(notice, nullptr);
    // Open leaves the window unshown, so isVisible would be false in either case. isHidden tells
    // whether the label itself has been hidden.
    EXPECT_FALSE(notice->isHidden());
    EXPECT_TRUE(notice->text().contains(QString::fromStdString(home->Path() + "profiles/Test.ini")))
        << notice->text().toStdString();
    EXPECT_EQ(Shown(w, "fpsedit").toStdString(), "30");
    // The file says 5, but under the broken header; the default of 1 is shown.
    EXPECT_EQ(Shown(w, "audiovoledit").toStdString(), "1");
    SetEdit(w, "fpsedit", "25");
    EXPECT_TRUE(w.Save());
    const std::string after = ProfileText();
    EXPECT_NE(after.find("FPS=25"), std::string::npos) << after;
    // The newline is part of the search, so a line that was kept but had something added at its
    // end does not count.
    for (const char* line : unread)
        EXPECT_NE(after.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << after;
}

// The counterpart to the test above, on SetUp's empty profile: a file without any keys is not a
// damaged one.
TEST_F(SettingsTest, AnUndamagedProfileShowsNoNotice) {
    CSystemSettingWnd& w = Open();
    auto* notice = w.FindControl<QLabel>("settingerror_lab");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isHidden());
}

// A profile that cannot be written: apply, save and a confirmed log-off each say so instead
// of reporting success, and the window stays open with what the host typed.
TEST_F(SettingsTest, AProfileThatCannotBeWrittenIsReportedAndTheWindowStaysOpen) {
    UseProfile("[Video]\nFPS=30\n");
    const std::string before = ProfileText();
    const std::string folder = home->Path() + "profiles";
    ModalRun run;
    QString typed;
    // All boxes are answered with okbtn, so the log-off question is confirmed too and its save is
    // really attempted.
    int code = RunModal(
        run, "okbtn",
        [&](CSystemSettingWnd& w) {
            // Even root cannot create the temporary file in a folder that is a plain file.
            std::filesystem::rename(folder, folder + ".aside");
            // Takes the place of the profile folder, which was moved aside with the real profile
            // in it. That is why the profile is read from the .aside folder during the run.
            WriteFileBytes(folder, "not a folder");
            SetEdit(w, "fpsedit", "25");
            // The order decides the positions checked below: apply and save give one failure
            // message each (0 and 1), and the log-off gives its question (2) and then a failure
            // (3), four boxes in all.
            for (const char* button : {"Applybtn", "savebtn", "logoffbtn"})
                w.FindControl<QAbstractButton>(button)->click();
            // Fetched inside the step, while the window is sure to exist, to show that three
            // failed saves left the typed value in place.
            typed = w.FindControl<QLineEdit>("fpsedit")->text();
        },
        [&] { return ReadFileBytes(folder + ".aside/Test.ini"); });
    // The plain file has to go first, as a folder cannot be renamed onto it. Both steps come
    // before the checks, so a failed assertion still leaves the profile folder in place for
    // TearDown.
    std::filesystem::remove(folder);
    std::filesystem::rename(folder + ".aside", folder);
    ASSERT_EQ(run.asked.size(), 4u);
    for (size_t i : {0u, 1u, 3u}) {
        // The message must open with the words for a failed save and name the file concerned.
        EXPECT_TRUE(run.asked[i].first.startsWith("保存失败")) << run.asked[i].first.toStdString();
        EXPECT_TRUE(run.asked[i].first.contains("Test.ini")) << run.asked[i].first.toStdString();
    }
    EXPECT_EQ(run.asked[2].first, kLogoffQuestion);
    EXPECT_TRUE(run.bOpenAfterAnswer);
    EXPECT_EQ(typed, "25");
    EXPECT_EQ(code, 0) << "closed with its close button afterwards";
    EXPECT_EQ(run.profileAfterAnswer, before);
    EXPECT_EQ(ProfileText(), before);
}

TEST_F(SettingsTest, TheAccountPageShowsTheLoggedInHost) {
    if (!StartSimulator())
        GTEST_SKIP() << "the platform simulator did not start: " << sim->Output();
    ASSERT_TRUE(client->LoginWithPassword(kDemoMobile, kDemoPassword));
    // The test sets the logged-in state itself after the login call, and does so before Open,
    // because the window is filled while it is being made.
    client->SetLoggedIn(1);
    CSystemSettingWnd& w = Open();
    auto text = [&](const char* name) { return GetText(w.FindControl(name)).toStdString(); };
    // The nickname and the mobile number each appear in two controls, and both are checked.
    EXPECT_EQ(text("niceid_lab"), "小美优选");
    EXPECT_EQ(text("name"), "小美优选");
    EXPECT_EQ(text("niceid_moble"), "13800000001");
    EXPECT_EQ(text("Mobile"), "13800000001");
    EXPECT_EQ(text("account"), "10001");
    EXPECT_EQ(text("level"), "5");
    EXPECT_EQ(text("Email"), "host1@example.com");
    EXPECT_EQ(text("Registtime"), "2025-01-01 00:00:00");
    auto* head = w.FindControl<CHeadButtonUI>("loadbtn");
    ASSERT_NE(head, nullptr);
    // Put together from the account number and the level, including the space at the end.
    EXPECT_EQ(head->toolTip().toStdString(), "用户:10001 等级:Lv5 ");
    // Stops here if there is no picture, since two empty paths would compare as equal in the next
    // check.
    ASSERT_FALSE(client->AvatarFile().empty());
    // The client's path goes through AnsiToUtf8 before the comparison, as the button holds its
    // image path as a QString.
    EXPECT_EQ(head->Image().toStdString(), AnsiToUtf8(client->AvatarFile()));
    EXPECT_TRUE(std::filesystem::exists(head->Image().toStdString()));
}

// Nobody logs in here, so the page must keep the text for "not logged in" and the dash instead of
// blank or leftover account data.
TEST_F(SettingsTest, WithoutALoginTheAccountPageKeepsItsSkinTexts) {
    CSystemSettingWnd& w = Open();
    EXPECT_EQ(GetText(w.FindControl("niceid_lab")).toStdString(), "未登录");
    EXPECT_EQ(GetText(w.FindControl("Registtime")).toStdString(), "-");
}

} // namespace
