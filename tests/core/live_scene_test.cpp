// The live scene: built from the current scene when a stream starts, switched by SetScene,
// and changed by the item operations under the scene lock.
#include <functional>
#include <gtest/gtest.h>

#include "base/locale_lookup.h"
#include "engine_fixture.h"
#include "probe_source.h"

namespace {

using Names = std::vector<std::string>;

// Builds a file with scene A at index 0 and scene B at index 1. The arguments are item texts, such
// as those from ProbeItem, and go inside each scene's "sources"; left empty, sceneB gives a scene
// without items.
std::string SceneFileWith(const std::string& sceneA, const std::string& sceneB = "") {
    return "scenes : {\nA : { class : Scene sources : {\n" + sceneA +
           "} }\nB : { class : Scene sources : {\n" + sceneB + "} }\n}\n";
}

// Shared ground for the tests of a running stream. LiveNames and FileNames list the same scene
// from its two sides, the live items and the elements in the settings, so a test can check that
// both stay in step.
class LiveScene : public EngineHome {
protected:
    TestZundra& StartWith(const std::string& scenes) {
        // The probe record is shared by all tests, so entries from before are thrown away here.
        Probes().Take();
        return Start("[Video]\nFPS=30\n", scenes, {ProbeSource::ClassInfo()});
    }
    void TearDown() override {
        // The stream has to stop while the engine still exists. The pointer is checked because a
        // test may already have stopped its engine, or never have started one.
        if (engine)
            engine->StopSceneSession();
        EngineHome::TearDown();
        // Drained last, so that Destroy entries written during the teardown do not reach the next
        // test.
        Probes().Take();
    }
    Names LiveNames() const {
        Names names;
        Scene* scene = engine->GetScene();
        // Without a live scene the loop does not run and the list is empty. The order is that of
        // the items, from index 0 up.
        for (size_t i = 0; scene && i < scene->NumSceneItems(); ++i)
            names.push_back(scene->GetSceneItem(i)->GetName());
        return names;
    }
    Names FileNames() const {
        Names names;
        // Null when the scene has no "sources" element, which likewise gives an empty list.
        XElement* items = engine->GetSceneElement()->GetElement("sources");
        for (size_t i = 0; items && i < items->NumElements(); ++i)
            names.push_back(items->GetElementByID(i)->GetName());
        return names;
    }
};

TEST_F(LiveScene, StreamStartBuildsTheCurrentSceneInFileOrderAndBeginsIt) {
    TestZundra& zundra = StartWith(SceneFileWith(
        ProbeItem("back", 1920, 1080) + ProbeItem("logo", 200, 100, "x : 10 y : 20 cx : 50")));
    EXPECT_EQ(zundra.GetScene(), nullptr);
    zundra.StartSceneSession();
    ASSERT_NE(zundra.GetScene(), nullptr);
    EXPECT_EQ(API->GetScene(), zundra.GetScene());
    EXPECT_EQ(LiveNames(), (Names{"back", "logo"}));
    // The items begin in file order. Take with a word picks out the entries of that kind.
    EXPECT_EQ(Probes().Take("BeginScene"), (Names{"back BeginScene", "logo BeginScene"}));

    // Visibility is asked of the main window, item by item, with the scene's index.
    auto asked = window.Messages(WindowMessage::QueryItemVisible);
    // One question per item: wParam holds the scene's index, 0 for A, and lParam the item's index.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(ToMessageId(asked[0].id), 0x840Cu);
    EXPECT_FALSE(asked[0].bPosted) << "a send: the answer is needed at once";
    EXPECT_EQ(asked[0].wParam, 0u);
    EXPECT_EQ(asked[0].lParam, 0);
    EXPECT_EQ(asked[1].lParam, 1);

    // Geometry from the element; a missing size is the source's own.
    SceneItem* logo = zundra.GetScene()->GetSceneItem("LOGO");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->GetPos(), Vect2(10, 20));
    // The element gives cx as 50 but no cy, so the height comes from the source, which is 200x100.
    EXPECT_EQ(logo->GetSize(), Vect2(50, 100));
    EXPECT_TRUE(window.Boxes().empty()) << "nothing missing";

    zundra.StopSceneSession();
    EXPECT_EQ(zundra.GetScene(), nullptr);
    // All items end before the first is destroyed, so no source is deleted while another has yet
    // to end.
    EXPECT_EQ(Probes().Take(),
              (Names{"back EndScene", "logo EndScene", "back Destroy", "logo Destroy"}));
}

TEST_F(LiveScene, TheMainWindowDecidesWhichItemsAreShown) {
    TestZundra& zundra = StartWith(SceneFileWith(ProbeItem("a", 1, 1) + ProbeItem("b", 1, 1)));
    // Stands in for the main window: item 1 is answered with 0, which means hidden, and all others
    // with 1.
    window.answer = [](WindowMessage, uintptr_t, intptr_t item) { return item == 1 ? 0 : 1; };
    zundra.StartSceneSession();
    Scene* scene = zundra.GetScene();
    EXPECT_TRUE(scene->GetSceneItem("a")->IsVisabled());
    EXPECT_FALSE(scene->GetSceneItem("b")->IsVisabled());
    Probes().Take();
    // Only "a" may render; the hidden item stays in the scene but is skipped.
    scene->Render();
    EXPECT_EQ(Probes().Take("Render"), (Names{"a Render 0,0 1x1"}));
}

TEST_F(LiveScene, BadItemsAreMissingSourcesWithOneWarningEach) {
    // Two sound items enclose two bad ones, so the test also shows that a bad item does not stop
    // the loading of those after it.
    const std::string items = ProbeItem("good", 10, 10) + "noclass : { data : { } }\n" +
                              "unknown : { class : NoSuchSource }\n" + ProbeItem("last", 5, 5);
    TestZundra& zundra = StartWith(SceneFileWith(items, items));
    LogCapture log;
    zundra.StartSceneSession();
    // The total is checked as well as the two texts, so a second warning for the same item would
    // fail the test.
    EXPECT_EQ(log.Count("Warning:"), 2) << testing::PrintToString(log.Lines());
    EXPECT_EQ(log.Count("Scene::AddImageSource: no class specified for source 'noclass'"), 1);
    EXPECT_EQ(log.Count("Could not find image source class 'NoSuchSource'"), 1);

    Scene* scene = zundra.GetScene();
    // Bad elements become items with a null source instead of being left out. Live indexes
    // therefore still match the file's, which the operations by index depend on.
    ASSERT_EQ(scene->NumSceneItems(), 4u) << "every element keeps its place";
    EXPECT_TRUE(scene->HasMissingSources());
    EXPECT_EQ(scene->GetSceneItem("unknown")->GetSource(), nullptr);
    auto boxes = window.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Str("Scene.MissingSources"));

    Probes().Take();
    // Each of the three passes has to step over the items without a source; only "good" and "last"
    // leave entries.
    scene->Preprocess();
    scene->Tick(0.5f);
    scene->Render();
    EXPECT_EQ(Probes().Take(),
              (Names{"good Preprocess", "last Preprocess", "good Tick 0.500", "last Tick 0.500",
                     "good Render 0,0 10x10", "last Render 0,0 5x5"}));

    // Switching to a scene with the same faults: one warning each again, one box.
    log.Clear();
    window.Clear();
    ASSERT_TRUE(zundra.SetScene("B"));
    EXPECT_EQ(log.Count("Warning:"), 2);
    EXPECT_EQ(window.Boxes().size(), 1u);
    // Switching scenes leaves the mode that the engine set at start.
    EXPECT_EQ(AppConfig().GetInt("Publish", "Mode", 0), 1);
    EXPECT_EQ(FileNames(), (Names{"good", "noclass", "unknown", "last"})) << "file untouched";
}

TEST_F(LiveScene, SetSceneWhileStreamingSwapsScenesUnderTheLockWithACrossFade) {
    TestZundra& zundra = StartWith(SceneFileWith(ProbeItem("a1", 1, 1), ProbeItem("b1", 1, 1)));
    zundra.StartSceneSession();
    // Kept only to compare addresses; the scene it points to is gone after the switch. The new
    // scene is built before the old one is deleted, so the two cannot share an address.
    Scene* first = zundra.GetScene();
    Probes().Take();
    window.Clear();
    // Any value but 0 would do: the switch has to reset it, as checked below.
    zundra.SetPointerMode(3);

    ASSERT_TRUE(zundra.SetScene("B"));
    EXPECT_NE(zundra.GetScene(), first);
    EXPECT_EQ(LiveNames(), (Names{"b1"}));
    EXPECT_EQ(Probes().Take(), (Names{"a1 EndScene", "b1 BeginScene", "a1 Destroy"}))
        << "the old scene ends before the new one begins and is deleted last";
    EXPECT_TRUE(zundra.Transitioning());
    // The fade starts at level 0, as no frame has been drawn since the switch.
    EXPECT_EQ(zundra.TransitionLevel(), 0.0f);
    EXPECT_EQ(zundra.PointerMode(), 0);
    auto asked = window.Messages(WindowMessage::QueryItemVisible);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].wParam, 1u) << "the index of scene B";

    // Choosing the current scene again counts as success but does nothing, whereas an unknown name
    // fails and leaves the live scene as it was.
    EXPECT_TRUE(zundra.SetScene("B"));
    EXPECT_TRUE(Probes().Take().empty()) << "the current scene is not rebuilt";
    EXPECT_FALSE(zundra.SetScene("nope"));
    EXPECT_EQ(LiveNames(), (Names{"b1"}));
}

// The item grows or shrinks until one side meets the base, keeps the source's aspect and is
// centred on the other axis. The result goes to the live item and to its element.
TEST_F(LiveScene, FitItemToScreenKeepsTheSourceAspectInsideTheBase) {
    struct Case {
        const char* what;
        uint32_t baseW, baseH;
        int sourceW, sourceH;
        Vect2 pos, size;
    };
    // For 640x480 in 1920x1080 the height decides: 1080 * 640 / 480 gives a width of 1440, and
    // (1920 - 1440) / 2 puts x at 240. For 2000x500 the width decides: the height is 480 and y is
    // 300. In a base of 1365x768 the width is 1024 and x is 170.5, which rounds to 171. A source
    // of 0x0 has no aspect to keep, so the item fills the base.
    const Case cases[] = {
        {"4:3 in 16:9", 1920, 1080, 640, 480, {240, 0}, {1440, 1080}},
        {"same aspect", 1920, 1080, 1280, 720, {0, 0}, {1920, 1080}},
        {"wider than the base", 1920, 1080, 2000, 500, {0, 300}, {1920, 480}},
        {"rounded half away from zero", 1365, 768, 640, 480, {171, 0}, {1024, 768}},
        {"nothing to show yet", 1280, 720, 0, 0, {0, 0}, {1280, 720}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The item starts at 7,9, so a position of 0 in the results was really written and is not
        // left over.
        TestZundra& zundra =
            StartWith(SceneFileWith(ProbeItem("x", c.sourceW, c.sourceH, "x : 7 y : 9")));
        zundra.StartSceneSession(c.baseW, c.baseH);
        zundra.FitItemToScreen(0);
        SceneItem* item = zundra.GetScene()->GetSceneItem("x");
        EXPECT_EQ(item->GetPos(), c.pos);
        EXPECT_EQ(item->GetSize(), c.size);
        XElement* element = item->GetElement();
        EXPECT_EQ(element->GetInt("x"), int(c.pos.x));
        EXPECT_EQ(element->GetInt("y"), int(c.pos.y));
        EXPECT_EQ(element->GetInt("cx"), int(c.size.x));
        EXPECT_EQ(element->GetInt("cy"), int(c.size.y));
        // The scene has one item, so neither 1 nor -1 names one.
        zundra.FitItemToScreen(1);
        zundra.FitItemToScreen(-1);
        // Stream, engine and settings are closed in this order so that the next row can start with
        // its own scene file and base size.
        zundra.StopSceneSession();
        StopEngine();
        CloseSettings();
    }
}

// With no source to give an aspect, the item keeps its own 400x300 and is only centred: (1920 -
// 400) / 2 is 760 and (1080 - 300) / 2 is 390.
TEST_F(LiveScene, FitItemToScreenCentresAnItemWithoutSource) {
    TestZundra& zundra =
        StartWith(SceneFileWith("lost : { class : Gone x : 0 y : 0 cx : 400 cy : 300 }\n"));
    zundra.StartSceneSession(1920, 1080);
    zundra.FitItemToScreen(0);
    SceneItem* item = zundra.GetScene()->GetSceneItem("lost");
    EXPECT_EQ(item->GetPos(), Vect2(760, 390));
    EXPECT_EQ(item->GetSize(), Vect2(400, 300));
    EXPECT_EQ(item->GetElement()->GetInt("x"), 760);
}

// With no stream there are no live items, so the moves change the elements in the file, and the
// next stream builds its scene from those. Items are drawn in that order, the later ones on top.
TEST_F(LiveScene, ReordersWithoutAStreamShowInTheNextStreamsDrawingOrder) {
    TestZundra& zundra = StartWith(
        SceneFileWith(ProbeItem("a", 1, 1) + ProbeItem("b", 1, 1) + ProbeItem("c", 1, 1)));
    zundra.MoveItemDown(0); // b a c
    zundra.MoveItemUp(2);   // b c a
    zundra.RemoveItem(0);   // c a
    zundra.StartSceneSession();
    Probes().Take();
    zundra.GetScene()->Render();
    EXPECT_EQ(Probes().Take("Render"), (Names{"c Render 0,0 1x1", "a Render 0,0 1x1"}));
}

TEST_F(LiveScene, ReordersWhileStreamingMoveTheLiveItemAndItsElementTogether) {
    TestZundra& zundra = StartWith(
        SceneFileWith(ProbeItem("a", 1, 1) + ProbeItem("b", 1, 1) + ProbeItem("c", 1, 1)));
    zundra.StartSceneSession();
    struct Step {
        const char* what;
        std::function<void()> action;
        Names order;
    };
    // The steps build on each other, so each order starts from the one before it. Moving up lowers
    // the index by one. The first item cannot go up nor the last one down, and an index outside
    // the list changes nothing.
    const Step steps[] = {
        {"up at 0", [&] { zundra.MoveItemUp(0); }, {"a", "b", "c"}},
        {"down at 0", [&] { zundra.MoveItemDown(0); }, {"b", "a", "c"}},
        {"down at last", [&] { zundra.MoveItemDown(2); }, {"b", "a", "c"}},
        {"up at 2", [&] { zundra.MoveItemUp(2); }, {"b", "c", "a"}},
        {"out of range",
         [&] {
             // Three items are left at this point, so 3 is the first index past the end.
             zundra.MoveItemUp(3);
             zundra.MoveItemDown(-1);
             zundra.RemoveItem(3);
         },
         {"b", "c", "a"}},
        {"remove at 1", [&] { zundra.RemoveItem(1); }, {"b", "a"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.action();
        // Both lists are checked after every step: if they drifted apart, a later operation by
        // index would hit one item on screen and another in the file.
        EXPECT_EQ(LiveNames(), step.order);
        EXPECT_EQ(FileNames(), step.order);
    }
    // The moves shift the live items without rebuilding them; only the removed one is destroyed.
    EXPECT_EQ(Probes().Take("Destroy"), (Names{"c Destroy"}));
}

TEST_F(LiveScene, SelectionAndVisibilityOperateOnTheLiveItems) {
    // "a" covers 0,0 to 100,100 and "b" covers 50,50 to 150,150, so they overlap between 50 and
    // 100.
    TestZundra& zundra = StartWith(
        SceneFileWith(ProbeItem("a", 100, 100) + ProbeItem("b", 100, 100, "x : 50 y : 50")));
    zundra.StartSceneSession();
    Scene* scene = zundra.GetScene();
    List<SceneItem*> selected;

    zundra.SelectItem(0);
    zundra.SelectItem(1);
    scene->GetSelectedItems(selected);
    ASSERT_EQ(selected.size(), 1u) << "selecting one deselects the others";
    EXPECT_EQ(selected[0]->GetName(), "b");
    zundra.DeselectItem(1);
    // The same list is passed each time and comes back empty, so the call replaces its contents
    // and does not add to them.
    scene->GetSelectedItems(selected);
    EXPECT_TRUE(selected.empty());
    zundra.SelectItem(2);
    scene->GetSelectedItems(selected);
    EXPECT_TRUE(selected.empty()) << "an index out of range selects nothing";

    // Items under a point: the topmost first, hidden ones left out, edges included.
    List<SceneItem*> under;
    scene->GetItemsOnPoint(Vect2(75, 75), under);
    ASSERT_EQ(under.size(), 2u);
    EXPECT_EQ(under[0]->GetName(), "b");
    EXPECT_EQ(under[1]->GetName(), "a");
    // Exactly the lower right corner of "b", which still counts as inside; half a pixel further
    // right is outside.
    scene->GetItemsOnPoint(Vect2(150, 150), under);
    ASSERT_EQ(under.size(), 1u);
    scene->GetItemsOnPoint(Vect2(150.5f, 150), under);
    EXPECT_TRUE(under.empty());
    zundra.SetItemVisible(1, false);
    scene->GetItemsOnPoint(Vect2(75, 75), under);
    ASSERT_EQ(under.size(), 1u);
    EXPECT_EQ(under[0]->GetName(), "a");

    // Selected on the items themselves, as SelectItem would leave only one selected. The cast
    // picks the overload by index, since a literal 0 could also be taken for a null name.
    scene->GetSceneItem(size_t(0))->Select(true);
    scene->GetSceneItem(size_t(1))->Select(true);
    scene->DeselectAll();
    scene->GetSelectedItems(selected);
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(scene->GetSceneItem(size_t(5)), nullptr);
    EXPECT_EQ(scene->GetSceneItem("zz"), nullptr);
    EXPECT_EQ(scene->GetSceneItem("b")->GetID(), 1);
}

// Applying an element updates the source but leaves the item's place and size alone. RefreshItem
// does both.
TEST_F(LiveScene, ApplyAndRefreshPushEditsToTheLiveSource) {
    TestZundra& zundra = StartWith(SceneFileWith(ProbeItem("a", 100, 100)));
    zundra.StartSceneSession();
    Scene* scene = zundra.GetScene();
    XElement* a = zundra.GetSceneElement()->GetElement("sources")->GetElement("a");
    Probes().Take();

    // The source's own settings are in "data", while position and size are on the item's element
    // itself.
    a->GetElement("data")->SetInt("width", 300);
    EXPECT_TRUE(zundra.ApplySourceElement(a));
    EXPECT_EQ(Probes().Take(), (Names{"a UpdateSettings"}));
    EXPECT_EQ(scene->GetSceneItem("a")->GetSource()->GetSize(), Vect2(300, 100));
    EXPECT_EQ(scene->GetSceneItem("a")->GetSize(), Vect2(100, 100)) << "geometry untouched";

    a->SetInt("x", 33);
    zundra.RefreshItem(0);
    EXPECT_EQ(Probes().Take(), (Names{"a UpdateSettings"}));
    EXPECT_EQ(scene->GetSceneItem("a")->GetPos(), Vect2(33, 0)) << "the item re-reads its element";
    // The element has no cx or cy, so the refresh takes the size from the source, which is now
    // 300x100.
    EXPECT_EQ(scene->GetSceneItem("a")->GetSize(), Vect2(300, 100));

    // A new element, made by the source dialog, joins the live scene and begins.
    XElement* added = zundra.AddSourceElement("ProbeSource", "new");
    // The probe puts this tag in its record entries, so it is set before applying creates the
    // source.
    added->GetElement("data")->SetString("tag", "new");
    EXPECT_TRUE(zundra.ApplySourceElement(added));
    EXPECT_EQ(LiveNames(), (Names{"a", "new"}));
    EXPECT_EQ(Probes().Take(), (Names{"new BeginScene"}));
    EXPECT_TRUE(zundra.SourceExists("new"));

    // An element of another scene stays out of the live one.
    XElement* other =
        zundra.GetSceneListElement()->GetElement("B")->GetOrCreateElement("sources")->CreateElement(
            "elsewhere");
    other->SetString("class", "ProbeSource");
    // The class is known, so the call fails only because the element belongs to scene B while A is
    // live.
    EXPECT_FALSE(zundra.ApplySourceElement(other));
    EXPECT_EQ(LiveNames(), (Names{"a", "new"}));

    // A live item without a source has nothing to update.
    XElement* lost = zundra.AddSourceElement("Gone", "lost");
    // The first call adds the item, though its class is unknown and it gets no source, and that
    // counts as success. The second finds the live item and has no source to update.
    EXPECT_TRUE(zundra.ApplySourceElement(lost));
    EXPECT_FALSE(zundra.ApplySourceElement(lost));
}

TEST_F(LiveScene, RemovingAnElementTakesItsLiveItemOnlyFromTheCurrentScene) {
    // Both scenes have an item called "same", so a removal that went by name alone would take the
    // wrong one.
    TestZundra& zundra = StartWith(
        SceneFileWith(ProbeItem("same", 1, 1) + ProbeItem("x", 1, 1), ProbeItem("same", 1, 1)));
    zundra.StartSceneSession();
    Probes().Take();
    XElement* otherScenes = zundra.GetSceneListElement()->GetElement("B")->GetElement("sources");
    // The element goes from scene B in the file, while the live item of the same name belongs to
    // scene A.
    zundra.RemoveSourceElement(otherScenes->GetElement("same"));
    EXPECT_EQ(otherScenes->NumElements(), 0u);
    EXPECT_EQ(LiveNames(), (Names{"same", "x"})) << "the live item of scene A stays";

    zundra.RemoveSourceElement(zundra.GetSceneElement()->GetElement("sources")->GetElement("same"));
    EXPECT_EQ(LiveNames(), (Names{"x"}));
    EXPECT_EQ(FileNames(), (Names{"x"}));
    // The item ends before it is destroyed, as at the end of a stream. There is one pair only, so
    // the removal from scene B touched no live source.
    EXPECT_EQ(Probes().Take(), (Names{"same EndScene", "same Destroy"}));

    // An element that never reached the live scene is still removed from the file.
    zundra.AddSourceElement("ProbeSource", "unapplied");
    // Index 1 exists in the file but not among the live items, as the element was added without
    // being applied. The removal must therefore not depend on finding a live item.
    zundra.RemoveItem(1);
    EXPECT_EQ(FileNames(), (Names{"x"}));
}

} // namespace
