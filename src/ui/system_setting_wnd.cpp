#include "ui/system_setting_wnd.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QIntValidator>
#include <QLineEdit>
#include <QScreen>
#include <algorithm>
#include <charconv>
#include <climits>
#include <ctime>
#include <optional>

#include "app/settings.h"
#include "audio/capture/audio_capture.h"
#include "base/strings.h"
#include "base/text_convert.h"
#include "net/client_context.h"
#include "ui/controls.h"
#include "ui/frame_window.h"
#include "ui/head_button.h"
#include "ui/message_box.h"
#include "ui/window_seams.h"

namespace {

bool Is(const QString& name, const char* wanted) {
    return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

QString Q(const std::string& ansi) {
    return QString::fromStdString(AnsiToUtf8(ansi));
}

std::string Ansi(const QString& text) {
    return Utf8ToAnsi(text.toStdString());
}

// The number a text starts with (after blanks, with an optional sign), as atoi reads it,
// but saturated instead of wrapping, so that a huge value stays huge; none without digits.
std::optional<long long> LeadingNumber(std::string_view text) {
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string_view::npos)
        return std::nullopt;
    bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+')
        ++i;
    size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end == i)
        return std::nullopt;
    long long value = 0;
    auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + end, value);
    if (ec == std::errc::result_out_of_range)
        value = LLONG_MAX;
    (void)ptr;
    return negative ? -value : value;
}

std::optional<long long> LeadingNumber(const QString& text) {
    return LeadingNumber(std::string_view(text.toStdString()));
}

// The numeric edits: the key each shows and writes, its read default and the values a
// session can use. Below the range, the frame rate and the boost are raised to its floor;
// a bit rate or buffer of nothing falls back to the default.
struct NumberEdit {
    const char* control;
    const char* section;
    const char* key;
    int readDefault;
    int min, max;
    bool bClampLow;
};
constexpr NumberEdit kVideoBitrateEdit{
    "maxVideoSpeededit", "Video Encoding", "MaxBitrate", 1000, 1, 100000, false};
constexpr NumberEdit kBufferEdit{
    "maxVideoBufferedit", "Video Encoding", "BufferSize", 1000, 1, 100000, false};
constexpr NumberEdit kFpsEdit{"fpsedit", "Video", "FPS", 10, 10, 100, true};
constexpr NumberEdit kMicBoostEdit{"audiovoledit", "Audio", "MicBoostMultiple", 1, 1, 20, true};

// A profile value the edit can show: the number when it is one within the range, else the
// default (text in a number, negative and huge values open as the default).
int LoadNumber(const NumberEdit& e) {
    std::optional<std::string> text = AppConfig().GetString(e.section, e.key);
    std::optional<long long> n = text ? LeadingNumber(std::string_view(*text)) : std::nullopt;
    if (!n || *n < e.min || *n > e.max)
        return e.readDefault;
    return int(*n);
}

int SavedNumber(const NumberEdit& e, const QString& text) {
    std::optional<long long> n = LeadingNumber(text);
    if (!n || (*n < e.min && !e.bClampLow))
        return e.readDefault;
    return int(std::clamp<long long>(*n, e.min, e.max));
}

// The check boxes, with the key each shows and the read default.
struct Option {
    const char* control;
    const char* section;
    const char* key;
    int readDefault;
};
constexpr Option kAeroOption{"DisableAeroopt", "Video", "DisableAero", 1};
constexpr Option kMonoOption{"EnableSingleopt", "Audio", "ForceMicMono", 1};
constexpr Option kMultithreadOption{"mutithreadopt", "General", "UseMultithreadedOptimizations", 1};
constexpr Option kSyncFixOption{"syncFixopt", "Video Encoding", "UseSyncFix", 0};
constexpr Option kUnlockFpsOption{"unlockfpsopt", "Video", "UnlockFPS", 0};
// Shown from where audio capture reads it.
constexpr Option kResamplingOption{"UseHighQuailityOpt", "Audio", "UseHighQualityResampling", 0};

QString PriorityText(int index) {
    static const char* const texts[] = {"高", "高于标准", "标准", "低"};
    return QString::fromUtf8(texts[index]);
}

QString DownscaleText(int index) {
    static const char* const texts[] = {"1.0 (原始尺寸)", "1.5", "2.0", "2.25", "3.0"};
    return QString::fromUtf8(texts[index]);
}

// A value's item in a fixed table; a value the table does not hold shows the item that
// saving an empty box would write, so the box shows what the next session gets.
template <typename Table, typename Value>
int IndexOr(const Table& table, Value value, int fallback) {
    auto it = std::find(table.begin(), table.end(), value);
    return it != table.end() ? int(it - table.begin()) : fallback;
}

QString RegistrationTime(int seconds) {
    std::time_t t = seconds;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return QString::fromLatin1(text);
}

} // namespace

QWidget* CSystemSettingWnd::CreateControl(const QString& className, QWidget* parent) {
    if (className == QLatin1String("HeadButton"))
        return new CHeadButtonUI(parent);
    return CPopupWnd::CreateControl(className, parent);
}

QComboBox* CSystemSettingWnd::Combo(const char* name) const {
    return FindControl<QComboBox>(QString::fromLatin1(name));
}

QLineEdit* CSystemSettingWnd::Edit(const char* name) const {
    return FindControl<QLineEdit>(QString::fromLatin1(name));
}

void CSystemSettingWnd::InitWindow() {
    FillFixedItems();
    LoadAccount();
    LoadSettings();
    ShowReadError();
    CPopupWnd::InitWindow();
}

void CSystemSettingWnd::FillFixedItems() {
    // Boxes start with nothing selected, as the loading below expects: a value it does not
    // know leaves a box empty and saving writes that box's default.
    auto fill = [](QComboBox* box, const QStringList& texts) {
        if (!box)
            return;
        QSignalBlocker quiet(box);
        box->clear();
        box->addItems(texts);
        box->setCurrentIndex(-1);
    };
    QStringList qualities;
    for (int q = 0; q <= kMaxQuality; ++q)
        qualities << QString::number(q);
    fill(Combo("videolevelbox"), qualities);
    fill(Combo("audiocodebox"), {QStringLiteral("AAC"), QStringLiteral("MP3")});
    QStringList bitrates;
    for (int b : kAudioBitrates)
        bitrates << QString::number(b);
    fill(Combo("audiolevelbox"), bitrates);
    QStringList downscales;
    for (size_t i = 0; i < kDownscales.size(); ++i)
        downscales << DownscaleText(int(i));
    fill(Combo("medialevelbox"), downscales);
    QStringList priorities;
    for (size_t i = 0; i < kPriorities.size(); ++i)
        priorities << PriorityText(int(i));
    fill(Combo("theadcombox"), priorities);
    QStringList sendSizes;
    for (int s : kSendBufferSizes)
        sendSizes << QString::number(s);
    fill(Combo("sendcombox"), sendSizes);

    for (const NumberEdit* e : {&kVideoBitrateEdit, &kBufferEdit, &kFpsEdit, &kMicBoostEdit})
        if (QLineEdit* edit = Edit(e->control))
            edit->setValidator(new QIntValidator(0, 999999, edit));
}

void CSystemSettingWnd::LoadAccount() {
    CClientContext* client = GetClientContext();
    if (!client || client->LoggedIn() != 1)
        return;
    const UserInfo& user = client->User();
    QString nickname = Q(DecodeUnicodeEscapes(user.nickname));
    if (auto* head = FindControl<CHeadButtonUI>(QStringLiteral("loadbtn"))) {
        head->setToolTip(QStringLiteral("用户:%1 等级:Lv%2 ").arg(Q(user.id)).arg(user.level));
        if (!user.avatarFile.empty())
            head->SetImage(Q(user.avatarFile));
    }
    auto show = [this](const char* name, const QString& text) {
        if (QWidget* w = FindControl(QString::fromLatin1(name)))
            SetText(w, text);
    };
    show("niceid_lab", nickname);
    show("name", nickname);
    show("niceid_moble", Q(user.mobile));
    show("Mobile", Q(user.mobile));
    show("account", Q(user.id));
    show("level", QString::number(user.level));
    show("Email", Q(user.email));
    show("Registtime", RegistrationTime(user.reg_time));
}

void CSystemSettingWnd::LoadSettings() {
    ConfigFile& profile = AppConfig();

    // The encoder's quality; a value the box does not offer shows the default.
    if (QComboBox* box = Combo("videolevelbox")) {
        int quality = profile.GetInt("Video Encoding", "Quality", kDefaultQuality);
        box->setCurrentIndex(quality >= 0 && quality < box->count() ? quality : kDefaultQuality);
    }
    if (QComboBox* box = Combo("audiocodebox"))
        box->setCurrentIndex(
            EqualsI(profile.GetString("Audio Encoding", "Codec", "AAC"), "MP3") ? 1 : 0);
    if (QComboBox* box = Combo("audiolevelbox")) {
        int bitrate = profile.GetInt("Audio Encoding", "Bitrate", 96);
        box->setCurrentIndex(IndexOr(kAudioBitrates, bitrate, kDefaultAudioBitrateItem));
    }
    for (const NumberEdit* e : {&kVideoBitrateEdit, &kBufferEdit, &kFpsEdit, &kMicBoostEdit})
        if (QLineEdit* edit = Edit(e->control))
            edit->setText(QString::number(LoadNumber(*e)));

    // Exact factors only: the session refuses any other. 1.0, the factor of a new profile,
    // is item 0, so that saving without a change keeps it.
    if (QComboBox* box = Combo("medialevelbox"))
        box->setCurrentIndex(IndexOr(kDownscales, profile.GetFloat("Video", "Downscale", 3.0f),
                                     kDefaultDownscaleItem));

    for (const Option* o : {&kAeroOption, &kMonoOption, &kMultithreadOption, &kSyncFixOption,
                            &kUnlockFpsOption, &kResamplingOption})
        SetSelected(FindControl(QString::fromLatin1(o->control)),
                    profile.GetInt(o->section, o->key, o->readDefault) != 0);

    LoadDevices();

    if (QComboBox* box = Combo("theadcombox")) {
        std::string priority = profile.GetString("General", "Priority", "Normal");
        box->setCurrentIndex(kDefaultPriorityItem);
        for (size_t i = 0; i < kPriorities.size(); ++i)
            if (EqualsI(priority, kPriorities[i]))
                box->setCurrentIndex(int(i));
    }
    if (QComboBox* box = Combo("sendcombox")) {
        int size = profile.GetInt("Publish", "SendBufferSize", 5840);
        box->setCurrentIndex(IndexOr(kSendBufferSizes, size, kDefaultSendBufferItem));
    }
}

void CSystemSettingWnd::LoadDevices() {
    List<AudioDeviceInfo> list;
    GetAudioDevices(list);
    devices.clear();
    for (const AudioDeviceInfo& d : list)
        devices.push_back({d.strID, d.strName});

    QComboBox* box = Combo("audiodevicebox");
    if (!box)
        return;
    QSignalBlocker quiet(box);
    box->clear();
    for (const Device& d : devices) {
        box->addItem(Q(d.name));
        box->setItemData(box->count() - 1, QSize(255, 20), Qt::SizeHintRole);
    }
    if (box->count() > 1) {
        box->setItemText(0, QStringLiteral("停用设备"));
        box->setItemText(1, QStringLiteral("使用默认设备"));
    }
    box->setCurrentIndex(-1);
    if (devices.empty())
        return;
    // Compared as the session compares it, so the box shows the device that is captured.
    std::string wanted = AppConfig().GetString("Audio", "Device", devices.front().id);
    for (size_t i = 0; i < devices.size(); ++i)
        if (EqualsI(devices[i].id, wanted)) {
            box->setCurrentIndex(int(i));
            return;
        }
    AppConfig().SetString("Audio", "Device", devices.front().id);
}

bool CSystemSettingWnd::Save() {
    ConfigFile& profile = AppConfig();
    // Every key is still tried after a failed one: what can be written is written.
    bool bWritten = true;

    // 1. Quality, for the encoder as well as under the window's own key.
    if (QComboBox* box = Combo("videolevelbox")) {
        int quality = int(
            std::clamp<long long>(LeadingNumber(box->currentText()).value_or(0), INT_MIN, INT_MAX));
        if (quality == 0)
            quality = kDefaultQuality;
        bWritten &= profile.SetInt("Audio Encoding", "Quality", quality);
        bWritten &= profile.SetInt("Video Encoding", "Quality", quality);
    }
    // 2, 3. Audio codec and bit rate.
    if (QComboBox* box = Combo("audiocodebox")) {
        QString codec = box->currentText();
        bWritten &=
            profile.SetString("Audio Encoding", "Codec", codec.isEmpty() ? "AAC" : Ansi(codec));
    }
    if (QComboBox* box = Combo("audiolevelbox")) {
        std::optional<long long> bitrate = LeadingNumber(box->currentText());
        bWritten &= profile.SetInt("Audio Encoding", "Bitrate",
                                   bitrate ? int(std::clamp<long long>(*bitrate, 0, INT_MAX)) : 96);
    }
    // 4, 5. Video bit rate, for the encoder as well as under the window's own key; buffer.
    if (QLineEdit* edit = Edit(kVideoBitrateEdit.control)) {
        int bitrate = SavedNumber(kVideoBitrateEdit, edit->text());
        bWritten &= profile.SetInt("Video Encoding", "Bitrate", bitrate);
        bWritten &= profile.SetInt("Video Encoding", "MaxBitrate", bitrate);
    }
    if (QLineEdit* edit = Edit(kBufferEdit.control))
        bWritten &= profile.SetInt(kBufferEdit.section, kBufferEdit.key,
                                   SavedNumber(kBufferEdit, edit->text()));
    // 6, 7, 8. Downscale, frame rate, desktop composition.
    if (QComboBox* box = Combo("medialevelbox")) {
        int i = box->currentIndex();
        bWritten &=
            profile.SetFloat("Video", "Downscale",
                             i >= 0 && i < int(kDownscales.size()) ? kDownscales[size_t(i)] : 3.0f);
    }
    if (QLineEdit* edit = Edit(kFpsEdit.control))
        bWritten &=
            profile.SetInt(kFpsEdit.section, kFpsEdit.key, SavedNumber(kFpsEdit, edit->text()));
    auto saveOption = [&](const Option& o) {
        if (QWidget* w = FindControl(QString::fromLatin1(o.control)))
            bWritten &= profile.SetInt(o.section, o.key, IsSelected(w) ? 1 : 0);
    };
    saveOption(kAeroOption);
    // 9, 10, 11. Microphone, its boost, mono.
    if (QComboBox* box = Combo("audiodevicebox")) {
        int i = box->currentIndex();
        if (i >= 0 && i < int(devices.size()))
            bWritten &= profile.SetString("Audio", "Device", devices[size_t(i)].id);
    }
    if (QLineEdit* edit = Edit(kMicBoostEdit.control))
        bWritten &= profile.SetInt(kMicBoostEdit.section, kMicBoostEdit.key,
                                   SavedNumber(kMicBoostEdit, edit->text()));
    saveOption(kMonoOption);
    // 12, 13. Priority, send buffer.
    if (QComboBox* box = Combo("theadcombox")) {
        int i = box->currentIndex();
        bWritten &= profile.SetString("General", "Priority",
                                      i >= 0 && i < int(kPriorities.size()) ? kPriorities[size_t(i)]
                                                                            : "Normal");
    }
    if (QComboBox* box = Combo("sendcombox")) {
        int i = box->currentIndex();
        bWritten &= profile.SetInt(
            "Publish", "SendBufferSize",
            i >= 0 && i < int(kSendBufferSizes.size()) ? kSendBufferSizes[size_t(i)] : 5840);
    }
    // 14. The remaining options; resampling under the window's own key and audio capture's.
    saveOption(kMultithreadOption);
    saveOption(kSyncFixOption);
    saveOption(kUnlockFpsOption);
    if (QWidget* w = FindControl(QString::fromLatin1(kResamplingOption.control))) {
        bWritten &= profile.SetInt("Video", "UseHighQualityResampling", IsSelected(w) ? 1 : 0);
        bWritten &= profile.SetInt("Audio", "UseHighQualityResampling", IsSelected(w) ? 1 : 0);
    }
    // 15. The base size follows the primary screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QSize size = screen->geometry().size() * screen->devicePixelRatio();
        bWritten &= profile.SetInt("Video", "BaseWidth", size.width());
        bWritten &= profile.SetInt("Video", "BaseHeight", size.height());
    }
    return bWritten;
}

void CSystemSettingWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == QLatin1String(notify::kSelectChanged) && IsSelected(msg.pSender)) {
        static const char* const pages[] = {"encodeopt", "playopt", "audioopt", "systemopt",
                                            "baseopt"};
        QString name = msg.pSender->objectName();
        for (int page = 0; page < 5; ++page)
            if (Is(name, pages[page]))
                SelectItem(FindControl(QStringLiteral("setting_tab")), page);
    }
    CPopupWnd::Notify(msg);
}

void CSystemSettingWnd::OnClick(TNotifyUI& msg) {
    QString name = msg.pSender ? msg.pSender->objectName() : QString();
    if (Is(name, "Applybtn")) {
        if (Save())
            ::ShowMessageBox(this, QStringLiteral("应用成功!部分参数必须在下一次启动直播方能生效"),
                             QStringLiteral("温馨提示"), 0);
        else
            ShowSaveError();
    } else if (Is(name, "savebtn")) {
        if (Save())
            Close(1);
        else
            ShowSaveError();
    } else if (Is(name, "logoffbtn")) {
        int answer = ::ShowMessageBox(this,
                                      QStringLiteral("当前已经登录,是否退出当前帐号？如果正在直播"
                                                     "将会导致退出当前推送流系统模块"),
                                      QStringLiteral("温馨提醒"), 0);
        if (answer == 1) {
            if (Save())
                Close(2);
            else
                ShowSaveError();
        }
    } else {
        CPopupWnd::OnClick(msg);
    }
}

void CSystemSettingWnd::ShowSaveError() {
    // The window stays open with the host's values, so nothing typed is lost and the host
    // can try again once the file can be written.
    ::ShowMessageBox(this,
                     QStringLiteral("保存失败:无法写入设置文件 %1，设置没有生效。"
                                    "请检查该文件及其文件夹是否可写后重试。")
                         .arg(Q(AppConfig().GetPath())),
                     QStringLiteral("温馨提示"), 0);
}

void CSystemSettingWnd::ShowReadError() {
    QWidget* label = FindControl(QStringLiteral("settingerror_lab"));
    if (!label || !AppConfig().HadReadError())
        return;
    // The profile keeps the unreadable lines as they are (see ConfigFile), so saving here
    // cannot destroy what the host may still want to repair by hand.
    SetText(label, QStringLiteral("设置文件 %1 有无法读取的内容(详见日志)，其后的设置没有读入，"
                                  "这里显示的是默认值。保存不会删除文件中的任何内容。")
                       .arg(Q(AppConfig().GetPath())));
    label->setVisible(true);
}

int ShowSystemSettings(QWidget* parent) {
    CSystemSettingWnd wnd;
    if (!wnd.Create(parent, QString(), ws::kPopup, 0)) {
        ::ShowMessageBox(parent, wnd.SkinError(), QStringLiteral("错误"), 0);
        return -1;
    }
    wnd.CenterWindow();
    return wnd.ShowModal();
}

static const SeamRegistration registerSettings([](WindowSeams& seams) {
    seams.showSettings = [](CFrameWindow& main) { return ShowSystemSettings(&main); };
});
