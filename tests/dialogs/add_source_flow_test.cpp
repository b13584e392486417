// The main window's add-source buttons and row edit button with the real source dialogs
// behind its seams: a saved dialog leaves a named row and an item with the dialog's keys in
// the scene file; a cancelled one leaves nothing behind.
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

#include "base/text_convert.h"
#include "dialog_fixture.h"
#include "ui/frame_window.h"
#include "ui/list_ui.h"
#include "ui/popup_wnd.h"
#include "ui/source_dialogs.h"
#include "ui/window_seams.h"

namespace {

const char* const kAddButtons[] = {"main_windowbtn", "main_videobtn", "main_bitmapbtn",
                                   "main_textbtn"};

class AddSourceFlowTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        savedSeams = Seams();
        // The login window belongs to another test; here the main window only adds sources.
        Seams().showLogin = nullptr;
        // The main window runs an engine of its own, which loads the stand-in cameras so
        // the camera button has a device to offer.
        engine.reset();
        std::filesystem::create_directories(home / "plugin");
        std::filesystem::copy_file(FAKE_CAMERA_MODULE, home / "plugin/camera.so");
        window = std::make_unique<CFrameWindow>();
        ASSERT_TRUE(window->Create(nullptr, "Tidra", 0)) << window->SkinError().toStdString();
    }
    void TearDown() override {
        SetSourceDialogObserver(nullptr);
        window.reset();
        Seams() = savedSeams;
        DialogTest::TearDown();
    }
    // The next source dialog gets these edits by control name, then is saved or closed.
    void NextDialog(std::vector<std::pair<const char*, QString>> edits, bool bSave) {
        SetSourceDialogObserver([edits, bSave, this](CPopupSourceWnd& dialog) {
            opened.push_back(dialog.GetWindowClassName().toStdString());
            QTimer::singleShot(0, &dialog, [&dialog, edits, bSave] {
                for (const auto& [name, text] : edits)
                    Type(dialog, name, text);
                Click(dialog, bSave ? "savebtn" : "closebtn");
            });
        });
    }
    void ClickMain(const char* name) {
        QWidget* w = window->FindControl(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        window->SendNotify(w, QString::fromLatin1(notify::kClick));
    }
    std::vector<std::string> Items() {
        std::vector<std::string> names;
        XElement* sources = App->GetSceneElement()->GetElement("sources");
        for (size_t i = 0; sources && i < sources->NumElements(); ++i)
            names.push_back(AnsiToUtf8(sources->GetElementByID(i)->GetName()));
        return names;
    }
    int Rows() {
        auto* list = window->FindControl<CListUI>(QStringLiteral("scenelist1"));
        return list ? list->GetCount() : -1;
    }

    WindowSeams savedSeams;
    std::unique_ptr<CFrameWindow> window;
    std::vector<std::string> opened;
};

TEST_F(AddSourceFlowTest, EachKindSavedLeavesARowAndAnItemCancelledLeavesNothing) {
    struct Case {
        const char* dialogClass;
        std::vector<std::pair<const char*, QString>> edits;
        const char* key;
        const char* value;
    } cases[] = {
        {"DeskTopSetWindow", {{"AlpValueedit", "66"}}, "opacity", "66"},
        {"CameraSetWindow", {{"AlpValueedit", "45"}}, "opacity", "45"},
        {"BitmapSetWindow", {{"AlpValueedit", "30"}}, "opacity", "30"},
        {"TextOutputSetWindow", {{"outputTextedit", QStringLiteral("包邮")}}, "text", "包邮"},
    };
    const std::vector<std::string> before = Items();
    const int rowsBefore = Rows();
    std::vector<std::string> added;
    for (int kind = 0; kind < 4; ++kind) {
        const Case& c = cases[kind];
        SCOPED_TRACE(c.dialogClass);
        opened.clear();
        NextDialog(c.edits, false);
        ClickMain(kAddButtons[kind]);
        EXPECT_EQ(opened, std::vector<std::string>{c.dialogClass});
        EXPECT_EQ(Items().size(), before.size() + added.size()) << "cancelled: no element";
        EXPECT_EQ(Rows(), rowsBefore + int(added.size()));

        NextDialog(c.edits, true);
        ClickMain(kAddButtons[kind]);
        const std::vector<std::string> now = Items();
        ASSERT_EQ(now.size(), before.size() + added.size() + 1);
        added.push_back(now.back());
        EXPECT_EQ(Rows(), rowsBefore + int(added.size()));
        XElement* element =
            App->GetSceneElement()->GetElement("sources")->GetElement(Utf8ToAnsi(now.back()));
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(AnsiToUtf8(element->GetElement("data")->GetString(c.key)), c.value);
    }
    // The generated names: the kind's name and a number.
    EXPECT_EQ(added[0].rfind("桌面源", 0), 0u) << added[0];
    EXPECT_EQ(added[1].rfind("摄像头源", 0), 0u) << added[1];
    EXPECT_EQ(added[2].rfind("位图源", 0), 0u) << added[2];
    EXPECT_EQ(added[3].rfind("文本源", 0), 0u) << added[3];

    // The edit button of the text row opens the text dialog on that item; saved, it changes.
    auto* list = window->FindControl<CListUI>(QStringLiteral("scenelist1"));
    QWidget* lastRow = list->GetItemAt(list->GetCount() - 1);
    ASSERT_NE(lastRow, nullptr);
    opened.clear();
    NextDialog({{"outputTextedit", QStringLiteral("满减")}}, true);
    window->SendNotify(FindSubControl(lastRow, "editbtn"), QString::fromLatin1(notify::kClick));
    EXPECT_EQ(opened, std::vector<std::string>{"TextOutputSetWindow"});

    // Everything is in the scene file the engine writes.
    const std::string sceneName = App->GetSceneElement()->GetName();
    window.reset();
    XConfig scenes;
    ASSERT_TRUE(scenes.Open(home / "scenes.xconfig"));
    XElement* scene = scenes.GetRootElement()->GetElement("scenes")->GetElement(sceneName);
    ASSERT_NE(scene, nullptr);
    XElement* sources = scene->GetElement("sources");
    ASSERT_NE(sources, nullptr);
    EXPECT_EQ(AnsiToUtf8(
                  sources->GetElement(Utf8ToAnsi(added[3]))->GetElement("data")->GetString("text")),
              "满减");
    EXPECT_EQ(sources->GetElement(Utf8ToAnsi(added[1]))->GetElement("data")->GetInt("opacity"), 45);
}

// Under GBK, as on the reference systems, the generated names are GBK bytes in the scene
// file (those of "文本源" are no UTF-8): the row's edit button still finds its own item, and
// makes no second one.
TEST_F(AddSourceFlowTest, UnderGbkTheEditButtonOpensTheRowsOwnItem) {
    ASSERT_TRUE(SetAnsiCharset("GBK"));
    struct Reset {
        ~Reset() { SetAnsiCharset(""); }
    } reset;
    NextDialog({{"outputTextedit", QStringLiteral("包邮")}}, true);
    ClickMain("main_textbtn");
    const std::vector<std::string> items = Items();
    ASSERT_FALSE(items.empty());
    ASSERT_EQ(items.back().rfind("文本源", 0), 0u) << items.back();
    const std::string gbkName = Utf8ToAnsi(items.back());
    ASSERT_NE(gbkName, items.back());

    auto* list = window->FindControl<CListUI>(QStringLiteral("scenelist1"));
    QWidget* row = list->GetItemAt(list->GetCount() - 1);
    ASSERT_NE(row, nullptr);
    QString shownText;
    SetSourceDialogObserver([&](CPopupSourceWnd& dialog) {
        opened.push_back(dialog.GetWindowClassName().toStdString());
        shownText = Text(dialog, "outputTextedit");
        QTimer::singleShot(0, &dialog, [&dialog] {
            Type(dialog, "outputTextedit", QStringLiteral("满减"));
            Click(dialog, "savebtn");
        });
    });
    opened.clear();
    window->SendNotify(FindSubControl(row, "editbtn"), QString::fromLatin1(notify::kClick));
    EXPECT_EQ(opened, std::vector<std::string>{"TextOutputSetWindow"});
    EXPECT_EQ(shownText, QStringLiteral("包邮")) << "the dialog opened on another item";
    EXPECT_EQ(Items(), items) << "no new item";
    XElement* element = App->GetSceneElement()->GetElement("sources")->GetElement(gbkName);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(AnsiToUtf8(element->GetElement("data")->GetString("text")), "满减");
}

} // namespace
