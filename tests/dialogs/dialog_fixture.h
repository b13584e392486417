// A program folder, settings and an engine of its own for each dialog test, the dialog
// built from its real skin, and what message boxes said.
#pragma once

#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "app/app_paths.h"
#include "app/settings.h"
#include "base/log.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/xconfig.h"
#include "core/zundra.h"
#include "sources/source_classes.h"
#include "temp_dir.h"
#include "ui/controls.h"
#include "ui/message_box.h"
#include "ui/window_impl_base.h"
#include "ui_test_app.h"

class DialogTest : public ::testing::Test {
protected:
    // bRealDisplay: windows on the X server (xcb); else offscreen, where the engine still
    // reads the monitors and windows of the X server when there is one.
    void OpenHome(bool bRealDisplay = false) {
        ASSERT_NE(TestApp(bRealDisplay), nullptr) << "needs the Xvfb of scripts/with-services";
        InitXT("", "DebugAlloc");
        SetAppPath(home.str());
        setenv("HOME", (home / "user").c_str(), 1);
        CreateProgramDirectories();
        OSWriteFileAtomic(home / "profiles/Test.ini",
                          "[Video]\nFPS=30\nBaseWidth=1280\nBaseHeight=720\n");
        OSWriteFileAtomic(home / "global.ini", "[General]\nProfile=Test\nLastAppVersion=1106\n");
        OpenGlobalSettings();
        ChooseProfile();
        engine = std::make_unique<Zundra>(BuiltInSourceClasses());
        SetMessageBoxObserver([this](CMessageBoxWnd& box) {
            auto* text = box.FindControl<QLabel>(QStringLiteral("MessageText"));
            auto* title = box.FindControl<QLabel>(QStringLiteral("MessageTitle"));
            boxes.push_back({text ? text->text().toStdString() : std::string(),
                             title ? title->text().toStdString() : std::string()});
            QTimer::singleShot(0, &box, [&box] { box.Close(1); });
        });
    }
    void SetUp() override { OpenHome(); }
    void TearDown() override {
        SetMessageBoxObserver(nullptr);
        engine.reset();
        CloseSettings();
    }

    // Builds the dialog from its skin for the item, as the main window opens it.
    template <typename Dialog> std::unique_ptr<Dialog> Open(XElement& itemElement) {
        auto dialog = std::make_unique<Dialog>();
        dialog->SetElement(&itemElement);
        EXPECT_TRUE(dialog->Create(nullptr, dialog->GetWindowClassName()))
            << dialog->SkinError().toStdString();
        return dialog;
    }
    static QWidget* Control(WindowImplBase& w, const char* name) {
        QWidget* c = w.FindControl(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static void Type(WindowImplBase& w, const char* name, const QString& text) {
        SetText(Control(w, name), text);
    }
    static QString Text(WindowImplBase& w, const char* name) { return GetText(Control(w, name)); }
    static void Click(WindowImplBase& w, const char* name) {
        w.SendNotify(Control(w, name), QString::fromLatin1(notify::kClick));
    }

    struct Box {
        std::string text, caption;
    };
    TempDir home;
    std::unique_ptr<Zundra> engine;
    std::vector<Box> boxes;
    XElement item{"item"};
};
