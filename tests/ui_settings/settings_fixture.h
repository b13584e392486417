// What the settings window's tests share: a program folder with a profile of the test's
// own (and the API client of the account tests), the window made from its skin, and the
// values it shows.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "account_fixture.h"
#include "ui/system_setting_wnd.h"

class SettingsTest : public AccountTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes profiles/Test.ini with this text and opens it as the current profile.
    void UseProfile(const std::string& text);
    std::string ProfileText() const;
    // The window, built from its skin and loaded, not shown.
    CSystemSettingWnd& Open();
    // A key as the profile holds it now; "<missing>" when absent.
    static std::string Key(const char* section, const char* key);

    std::unique_ptr<CSystemSettingWnd> window;
};

// What a control shows: a box's current text, an edit's text, "1"/"0" for a check box.
QString Shown(const CSystemSettingWnd& window, const QString& control);
// The primary screen's size in pixels, as saving writes it.
QSize PrimaryScreenPixels();
// The settings x264 wrote into a recording's first picture (its SEI text), e.g.
// "... crf=22.0 ... vbv_maxrate=600 vbv_bufsize=1500 ...", for what ffprobe does not report;
// empty when the file holds none.
std::string X264Options(const std::string& file);
