/*
 * Puts a profile of the test's own on disk, opens it through the program's settings calls, and
 * reads back both the stored keys and what the window's controls show. SetUp writes global.ini
 * before it calls UseProfile, because that file names Test as the profile. TearDown destroys the
 * window before it closes the settings.
 */
#include "settings_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

#include "app/app_paths.h"
#include "app/settings.h"
#include "net_test_support.h"
#include "ui/message_box.h"

void SettingsTest::SetUp() {
    AccountTest::SetUp();
    CreateProgramDirectories();
    WriteFileBytes(home->Path() + "global.ini", "[General]\nProfile=Test\nLastAppVersion=1106\n");
    UseProfile("");
}

void SettingsTest::TearDown() {
    window.reset();
    SetMessageBoxObserver(nullptr);
    CloseSettings();
    AccountTest::TearDown();
}

void SettingsTest::UseProfile(const std::string& text) {
    // Closed before the file is replaced: SetUp has already opened an empty profile by the time a
    // test calls this with its own text.
    CloseSettings();
    WriteFileBytes(home->Path() + "profiles/Test.ini", text);
    OpenGlobalSettings();
    ChooseProfile();
}

std::string SettingsTest::ProfileText() const {
    return ReadFileBytes(home->Path() + "profiles/Test.ini");
}

CSystemSettingWnd& SettingsTest::Open() {
    window = std::make_unique<CSystemSettingWnd>();
    EXPECT_TRUE(window->Create(nullptr, QString(), 0)) << window->SkinError().toStdString();
    return *window;
}

std::string SettingsTest::Key(const char* section, const char* key) {
    return AppConfig().GetString(section, key, "<missing>");
}

QString Shown(const CSystemSettingWnd& window, const QString& control) {
    QWidget* w = window.FindControl(control);
    if (auto* box = qobject_cast<QComboBox*>(w))
        return box->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* option = qobject_cast<QAbstractButton*>(w))
        return option->isChecked() ? "1" : "0";
    return QStringLiteral("<no control %1>").arg(control);
}

QSize PrimaryScreenPixels() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() * screen->devicePixelRatio() : QSize();
}

std::string X264Options(const std::string& file) {
    std::string bytes = ReadFileBytes(file);
    size_t at = bytes.find("x264 - core");
    if (at == std::string::npos)
        return {};
    // The text ends at the first zero byte. If none follows, find gives npos, the count stays
    // huge, and substr takes the rest of the file.
    return bytes.substr(at, bytes.find('\0', at) - at);
}
