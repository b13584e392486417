// CSystemSettingWnd: the modal settings dialog of the main window ("UISystemSettingWnd.xml").
// It shows the logged-in host's account and edits the encoding, video, audio and system
// keys of the current profile; it closes with 1 after "savebtn", 0 when closed, and 2 after
// a confirmed "logoffbtn", which asks the main window to log the host off and open the
// login window.
//
// Loading happens once, in InitWindow; saving ("Applybtn", "savebtn", a confirmed log-off)
// writes every control's key through to the profile in a fixed order. The values reach a
// session when the next one starts. When the profile cannot be written, "Applybtn",
// "savebtn" and the log-off say so and the window stays open with the host's values; a
// profile that could not be read to its end is named in "settingerror_lab".
//
// Where the encoder or audio capture read a key other than the one this window always
// wrote ([Video Encoding] "Quality" and "MaxBitrate", [Audio] "UseHighQualityResampling"),
// the window writes both and shows the one that takes effect, so that an applied change
// is the change the next session makes.
//
// Threads: UI thread only.
#pragma once

#include <QString>
#include <array>
#include <string>
#include <vector>

#include "ui/popup_wnd.h"

class QComboBox;
class QLineEdit;

class CSystemSettingWnd : public CPopupWnd {
    Q_OBJECT

public:
    // The fixed value tables, in the item order of their boxes.
    static constexpr std::array<int, 7> kAudioBitrates{48, 64, 96, 128, 192, 256, 320};
    static constexpr std::array<float, 5> kDownscales{1.0f, 1.5f, 2.0f, 2.25f, 3.0f};
    static constexpr std::array<const char*, 4> kPriorities{"High", "Above Normal", "Normal",
                                                            "Idle"};
    static constexpr std::array<int, 4> kSendBufferSizes{11680, 5840, 2920, 1460};
    // The items an unknown value shows, and what saving a box without a selection writes.
    static constexpr int kDefaultAudioBitrateItem = 2; // 96
    static constexpr int kDefaultDownscaleItem = 4;    // 3.0
    static constexpr int kDefaultPriorityItem = 2;     // "Normal"
    static constexpr int kDefaultSendBufferItem = 1;   // 5840
    // "videolevelbox" offers qualities 0 to kMaxQuality; item i is quality i.
    static constexpr int kMaxQuality = 10;
    static constexpr int kDefaultQuality = 8;

    // The tab pages shown by the five page options.
    enum Page { kEncodePage = 0, kVideoPage, kAudioPage, kSystemPage, kAccountPage };

    QString GetWindowClassName() const override { return QStringLiteral("SystemSettingWnd"); }
    QString GetSkinFile() override { return QStringLiteral("UISystemSettingWnd.xml"); }
    QWidget* CreateControl(const QString& className, QWidget* parent) override;
    void InitWindow() override;
    void Notify(TNotifyUI& msg) override;
    void OnClick(TNotifyUI& msg) override;

    // Writes every control's value to the profile, in the fixed order. False when the
    // profile could not be written (the buttons then say so instead of closing).
    bool Save();

    // The capture device list as loaded (id, display name); the first two are the
    // "Disable" and "Default" choices when a sound server answered.
    struct Device {
        std::string id;   // 8-bit charset
        std::string name; // 8-bit charset
    };
    const std::vector<Device>& Devices() const { return devices; }

private:
    void FillFixedItems();
    void LoadAccount();
    void LoadSettings();
    void LoadDevices();
    void ShowReadError();
    void ShowSaveError();

    QComboBox* Combo(const char* name) const;
    QLineEdit* Edit(const char* name) const;

    std::vector<Device> devices;
};

// Shows the settings window modally over parent and returns its code (-1 without skin).
int ShowSystemSettings(QWidget* parent);
