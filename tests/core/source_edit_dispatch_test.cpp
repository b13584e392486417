// The source-row buttons: each one's effect on the list, the scene file and the live scene,
// and when a stream must run for it.
#include <gtest/gtest.h>
#include <utility>

#include "base/strings.h"
#include "engine_fixture.h"
#include "probe_source.h"

namespace {

using Names = std::vector<std::string>;

// Two text sources and one of a class without a dialog, in scene A.
const std::string kScenes = "scenes : {\nA : { class : Scene sources : {\n" +
                            FormattedString("t1 : { class : TextSource data : { tag : t1 width : "
                                            "320 height : 180 } x : 10 y : 20 cx : 320 cy : 180 "
                                            "}\n"
                                            "t2 : { class : TextSource data : { tag : t2 width : "
                                            "100 height : 100 } x : 30 y : 40 }\n") +
                            ProbeItem("p", 50, 50) + "} }\nB : { class : Scene }\n}\n";

// The scene page's list: (class, name) per row.
class FakeList : public SourceListView {
public:
    int RowCount() const override { return int(rows.size()); }
    String RowClass(int row) const override { return rows[size_t(row)].first; }
    String RowName(int row) const override { return rows[size_t(row)].second; }
    void MoveRow(int row, int delta) override {
        std::swap(rows[size_t(row)], rows[size_t(row + delta)]);
    }
    void RemoveRow(int row) override { rows.erase(rows.begin() + row); }
    Names RowNames() const {
        Names names;
        for (const auto& row : rows)
            names.push_back(row.second);
        return names;
    }
    std::vector<std::pair<std::string, std::string>> rows;
};

class FakeDialogs : public SourceDialogHost {
public:
    bool HasSourceDialog(SourceDialogKind kind) const override {
        return bHaveDialogs && kind == SourceDialogKind::Text;
    }
    int RunSourceDialog(SourceDialogKind, XElement* element) override {
        ran.push_back(element->GetName());
        element->GetOrCreateElement("data")->SetInt("width", 640);
        return result;
    }
    bool bHaveDialogs = true;
    int result = 1;
    Names ran;
};

class SourceRows : public EngineHome {
protected:
    void SetUp() override {
        EngineHome::SetUp();
        Probes().Take();
        ImageSourceClassInfo text = ProbeSource::ClassInfo();
        text.strClass = "TextSource";
        Start("[Video]\nFPS=30\n", kScenes, {ProbeSource::ClassInfo(), text});
        List<SceneSourceEntry> sources;
        engine->GetSceneSources("A", sources);
        for (const SceneSourceEntry& entry : sources)
            list.rows.emplace_back(entry.strClass, entry.strName);
    }
    void TearDown() override {
        if (engine)
            engine->StopSceneSession();
        EngineHome::TearDown();
        Probes().Take();
    }
    Names FileNames() const {
        Names names;
        XElement* items = engine->GetSceneElement()->GetElement("sources");
        for (size_t i = 0; items && i < items->NumElements(); ++i)
            names.push_back(items->GetElementByID(i)->GetName());
        return names;
    }
    Names LiveNames() const {
        Names names;
        for (size_t i = 0; i < engine->GetScene()->NumSceneItems(); ++i)
            names.push_back(engine->GetScene()->GetSceneItem(i)->GetName());
        return names;
    }
    std::string SceneText() const { return XConfig::Serialize(*engine->GetSceneElement()); }
    SceneItem* Live(const char* name) const { return engine->GetScene()->GetSceneItem(name); }

    FakeList list;
    FakeDialogs dialogs;
};

TEST_F(SourceRows, UpOnTheFirstDownOnTheLastAndMissingRowsChangeNothing) {
    SourceEditDispatch dispatch(*engine, &dialogs);
    const std::string before = SceneText();
    for (bool bLive : {false, true}) {
        SCOPED_TRACE(bLive ? "live" : "stopped");
        if (bLive)
            engine->StartSceneSession();
        dispatch.Up(list, 0);
        dispatch.Down(list, 2);
        for (const char* name : {"fitbtn", "upbtn", "downbtn", "eyesopt", "delbtn", "editbtn"})
            for (int row : {-1, 3})
                EXPECT_TRUE(dispatch.HandleRowButton(name, list, row)) << name << " " << row;
        dispatch.Select(-1);
        EXPECT_EQ(list.RowNames(), (Names{"t1", "t2", "p"}));
        EXPECT_EQ(SceneText(), before);
        if (bLive) {
            EXPECT_EQ(LiveNames(), (Names{"t1", "t2", "p"}));
            EXPECT_TRUE(Live("t1")->IsVisabled());
        }
    }
    EXPECT_TRUE(dialogs.ran.empty());
}

TEST_F(SourceRows, OrderChangesAndDeletionsWorkWhileStoppedAndShowInTheNextStream) {
    SourceEditDispatch dispatch(*engine, &dialogs);
    EXPECT_TRUE(dispatch.HandleRowButton("UpBtn", list, 1));
    EXPECT_EQ(list.RowNames(), (Names{"t2", "t1", "p"}));
    dispatch.Down(list, 1);
    EXPECT_EQ(list.RowNames(), (Names{"t2", "p", "t1"}));
    dispatch.Delete(list, 0);
    EXPECT_EQ(list.RowNames(), (Names{"p", "t1"}));
    EXPECT_EQ(FileNames(), list.RowNames());

    engine->StartSceneSession();
    EXPECT_EQ(LiveNames(), (Names{"p", "t1"}));
    Probes().Take();
    engine->GetScene()->Render();
    EXPECT_EQ(Probes().Take("Render"), (Names{"p Render 0,0 50x50", "t1 Render 10,20 320x180"}));

    // While live, order changes move the live items with the file.
    dispatch.Up(list, 1);
    EXPECT_EQ(LiveNames(), (Names{"t1", "p"}));
    EXPECT_EQ(FileNames(), (Names{"t1", "p"}));
    EXPECT_EQ(list.RowNames(), (Names{"t1", "p"}));
}

TEST_F(SourceRows, VisibilityFitAndSelectionActOnlyWhileAStreamRuns) {
    SourceEditDispatch dispatch(*engine, &dialogs);
    const std::string before = SceneText();
    dispatch.Fit(1);
    dispatch.Eye(0, true);
    dispatch.Select(1);
    EXPECT_EQ(SceneText(), before);

    engine->StartSceneSession();
    EXPECT_TRUE(Live("t1")->IsVisabled());
    EXPECT_FALSE(Live("t2")->IsSelected());
    EXPECT_EQ(Live("t2")->GetPos(), Vect2(30, 40));

    // The eye's state from before the click: checked hides, unchecked shows.
    EXPECT_TRUE(dispatch.HandleRowButton("eyesopt", list, 0, true));
    EXPECT_FALSE(Live("t1")->IsVisabled());
    dispatch.Eye(0, false);
    EXPECT_TRUE(Live("t1")->IsVisabled());

    // A square source fills the height of the 16:9 base, centred.
    EXPECT_TRUE(dispatch.HandleRowButton("fitbtn", list, 1));
    EXPECT_EQ(Live("t2")->GetPos(), Vect2(420, 0));
    EXPECT_EQ(Live("t2")->GetSize(), Vect2(1080, 1080));
    XElement* t2 = engine->GetSceneElement()->GetElement("sources")->GetElement("t2");
    EXPECT_EQ(t2->GetInt("x"), 420);
    EXPECT_EQ(t2->GetInt("cx"), 1080);

    Live("t1")->Select(true);
    dispatch.Select(1);
    EXPECT_FALSE(Live("t1")->IsSelected());
    EXPECT_TRUE(Live("t2")->IsSelected());
}

TEST_F(SourceRows, DeleteWhileLiveTakesTheSourceOutOfThePictureAtOnce) {
    SourceEditDispatch dispatch(*engine, &dialogs);
    engine->StartSceneSession();
    Probes().Take();
    EXPECT_TRUE(dispatch.HandleRowButton("delbtn", list, 0));
    EXPECT_EQ(Probes().Take(), (Names{"t1 EndScene", "t1 Destroy"}));
    EXPECT_EQ(LiveNames(), (Names{"t2", "p"}));
    EXPECT_EQ(FileNames(), (Names{"t2", "p"}));
    EXPECT_EQ(list.RowNames(), (Names{"t2", "p"}));
    engine->GetScene()->Render();
    EXPECT_EQ(Probes().Take("Render"), (Names{"t2 Render 30,40 100x100", "p Render 0,0 50x50"}));
}

TEST_F(SourceRows, EditOpensTheDialogOfTheRowsClassAndRefreshesALiveSourceAfterOK) {
    const std::string before = SceneText();
    // Without the dialogs nothing changes, not even a missing element is made.
    list.rows.emplace_back("TextSource", "ghost");
    for (SourceDialogHost* host :
         {static_cast<SourceDialogHost*>(nullptr), static_cast<SourceDialogHost*>(&dialogs)}) {
        dialogs.bHaveDialogs = false;
        SourceEditDispatch dispatch(*engine, host);
        EXPECT_EQ(dispatch.Edit(list, 0), SourceEditResult::NoDialog);
        EXPECT_EQ(dispatch.Edit(list, 3), SourceEditResult::NoDialog);
        EXPECT_EQ(SceneText(), before);
    }
    list.rows.pop_back();
    dialogs.bHaveDialogs = true;

    SourceEditDispatch dispatch(*engine, &dialogs);
    EXPECT_EQ(dispatch.Edit(list, 2), SourceEditResult::UnknownClass) << "ProbeSource";
    EXPECT_EQ(dispatch.Edit(list, -1), SourceEditResult::NoRow);
    EXPECT_TRUE(dialogs.ran.empty());

    // Stopped: the dialog edits the element; there is nothing live to refresh.
    EXPECT_EQ(dispatch.Edit(list, 0), SourceEditResult::Accepted);
    EXPECT_EQ(dialogs.ran, (Names{"t1"}));
    EXPECT_TRUE(Probes().Take("UpdateSettings").empty());

    engine->StartSceneSession();
    Probes().Take();
    dialogs.result = 2; // cancelled: the live source is left alone
    EXPECT_EQ(dispatch.Edit(list, 1), SourceEditResult::Cancelled);
    EXPECT_TRUE(Probes().Take("UpdateSettings").empty());
    EXPECT_EQ(Live("t2")->GetSource()->GetSize(), Vect2(100, 100));

    dialogs.result = 1;
    EXPECT_TRUE(dispatch.HandleRowButton("EditBtn", list, 1));
    EXPECT_EQ(Probes().Take("UpdateSettings"), (Names{"t2 UpdateSettings"}));
    EXPECT_EQ(Live("t2")->GetSource()->GetSize(), Vect2(640, 100));
    EXPECT_EQ(dialogs.ran, (Names{"t1", "t2", "t2"}));

    EXPECT_FALSE(dispatch.HandleRowButton("sendmsgbtn", list, 0));
}

TEST(SourceDialogKinds, TheFourClassesIgnoringCase) {
    struct Case {
        const char* className;
        bool bKnown;
        SourceDialogKind kind;
    };
    const Case cases[] = {
        {"DesktopImageSource", true, SourceDialogKind::Desktop},
        {"devicecapture", true, SourceDialogKind::Camera},
        {"BITMAPIMAGESOURCE", true, SourceDialogKind::Image},
        {"TextSource", true, SourceDialogKind::Text},
        {"GlobalSource", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SourceDialogKind kind{};
        EXPECT_EQ(SourceDialogKindForClass(c.className, kind), c.bKnown) << c.className;
        if (c.bKnown) {
            EXPECT_EQ(kind, c.kind) << c.className;
            // The dialog is handed the class back by name.
            EXPECT_TRUE(EqualsI(SourceDialogClassName(kind), c.className)) << c.className;
        }
    }
}

} // namespace
