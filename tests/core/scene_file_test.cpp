// The scene file without a stream: default scenes, reading damaged files, scene selection
// and the item operations that change only the file.
#include <functional>
#include <gtest/gtest.h>
#include <set>

#include "base/locale_lookup.h"
#include "engine_fixture.h"
#include "probe_source.h"

namespace {

using SceneFile = EngineHome;

StringList SceneNames(Zundra& zundra) {
    StringList names;
    zundra.GetSceneNames(names);
    return names;
}

std::vector<std::string> ItemNames(Zundra& zundra, const std::string& scene) {
    List<SceneSourceEntry> entries;
    zundra.GetSceneSources(scene, entries);
    std::vector<std::string> names;
    for (const SceneSourceEntry& e : entries)
        names.push_back(e.strName);
    return names;
}

TEST_F(SceneFile, DefaultScenesMakeAtLeastTwo) {
    struct Case {
        const char* file; // null: no file at all
        StringList names;
    };
    const Case cases[] = {
        {nullptr, {"Scene1", "Scene2"}},
        {"", {"Scene1", "Scene2"}},
        {"scenes : { }\n", {"Scene1", "Scene2"}},
        {"scenes : { Main : { class : Scene } }\n", {"Scene1", "Scene2"}},
        {"scenes : { A : { class : Scene } B : { } }\n", {"A", "B"}},
        {"scenes : { A : { } B : { } C : { } }\n", {"A", "B", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        OSDeleteFile(Prog("scenes.xconfig"));
        Zundra& zundra = Start("", c.file ? std::optional<std::string>(c.file) : std::nullopt);
        EXPECT_EQ(SceneNames(zundra), c.names);
        EXPECT_EQ(zundra.GetCurrentSceneIndex(), 0) << "the first scene is selected";
        EXPECT_EQ(zundra.GetSceneElement()->GetName(), c.names[0]);
        XElement* scenes = zundra.GetSceneListElement();
        for (size_t i = 0; i < scenes->NumElements(); ++i)
            EXPECT_EQ(scenes->GetElementByID(i)->GetString("class"), "Scene");
        StopEngine();
        CloseSettings();
    }
}

TEST_F(SceneFile, ASingleSceneIsRenamedAndKeepsItsItems) {
    Zundra& zundra = Start("", "scenes : { Studio : { class : Scene sources : {\n" +
                                   ProbeItem("cam", 640, 480, "x : 5") + "} } }\n");
    EXPECT_EQ(SceneNames(zundra), (StringList{"Scene1", "Scene2"}));
    EXPECT_EQ(ItemNames(zundra, "Scene1"), (std::vector<std::string>{"cam"}));
    EXPECT_TRUE(ItemNames(zundra, "Scene2").empty());
    StopEngine();

    // The renamed file is what the next start reads.
    std::string text;
    ASSERT_TRUE(OSReadFile(Prog("scenes.xconfig"), text));
    XElement root("root");
    int line = 0;
    std::string error;
    ASSERT_TRUE(XConfig::ParseText(text, root, line, error)) << error;
    XElement* scenes = root.GetElement("scenes");
    ASSERT_NE(scenes, nullptr);
    ASSERT_EQ(scenes->NumElements(), 2u);
    EXPECT_EQ(scenes->GetElementByID(0)->GetName(), "Scene1");
    EXPECT_EQ(scenes->GetElementByID(0)->GetElement("sources")->GetElement("cam")->GetInt("x"), 5);
}

TEST_F(SceneFile, ScenesWithoutClassWarnOnceEachAndGetOne) {
    LogCapture log;
    Zundra& zundra = Start("", "scenes : { A : { } B : { } C : { class : Scene } }\n");
    EXPECT_EQ(log.Count("Warning:"), 2) << testing::PrintToString(log.Lines());
    EXPECT_EQ(log.Count("Zundra::SetScene: no class found for scene 'A'"), 1);
    EXPECT_EQ(log.Count("no class found for scene 'B'"), 1);
    EXPECT_EQ(zundra.GetCurrentSceneIndex(), 0) << "the scene is current all the same";
    XElement* scenes = zundra.GetSceneListElement();
    for (size_t i = 0; i < scenes->NumElements(); ++i)
        EXPECT_EQ(scenes->GetElementByID(i)->GetString("class"), "Scene");
}

TEST_F(SceneFile, ADamagedFileKeepsWhatWasReadAndIsMovedAsideOnSave) {
    const std::string damaged = "scenes : { A : { class : Scene sources : {\n" +
                                ProbeItem("one", 10, 10) + "} }\n" +
                                "B : { class : Scene } C : { sources : { \"two : {";
    LogCapture log;
    Zundra& zundra = Start("", damaged);
    EXPECT_EQ(log.Count("Warning: XConfig::Open"), 1) << "one warning for the damage";
    EXPECT_EQ(SceneNames(zundra), (StringList{"A", "B", "C"}));
    EXPECT_EQ(ItemNames(zundra, "A"), (std::vector<std::string>{"one"}));
    StopEngine();

    std::string aside, saved;
    ASSERT_TRUE(OSReadFile(Prog("scenes.xconfig.corrupt"), aside)) << "the damaged file is kept";
    EXPECT_EQ(aside, damaged);
    ASSERT_TRUE(OSReadFile(Prog("scenes.xconfig"), saved));
    EXPECT_NE(saved.find("one"), std::string::npos);
}

TEST_F(SceneFile, ASceneFileThatCannotBeReadIsFatal) {
    OSCreateDirectory(Prog("scenes.xconfig"));
    ScopedCrashThrows crashThrows;
    try {
        Start();
        ADD_FAILURE() << "the engine started without its scene file";
    } catch (const CrashException& e) {
        EXPECT_EQ(std::string(e.what()), "Could not open '" + Prog("scenes.xconfig") + "'");
    }
    EXPECT_EQ(App, nullptr);
    EXPECT_EQ(API, nullptr);
}

TEST_F(SceneFile, WithoutScenesGetSceneNamesMakesTheLocalisedOne) {
    TestZundra& zundra = Start();
    zundra.ForgetCurrentScene();
    EXPECT_EQ(zundra.AddSourceElement("TextSource", "t"), nullptr) << "no current scene";
    EXPECT_EQ(zundra.GetCurrentSceneIndex(), -1);
    XElement* scenes = zundra.GetSceneListElement();
    while (scenes->NumElements() > 0)
        scenes->RemoveElement(scenes->GetElementByID(0));
    EXPECT_EQ(SceneNames(zundra), (StringList{Str("Scene")}));
    EXPECT_EQ(scenes->GetElementByID(0)->GetString("class"), "Scene");
    scenes->GetElementByID(0)->RemoveItem("class");
    EXPECT_EQ(SceneNames(zundra), (StringList{Str("Scene")})) << "no second one";
    EXPECT_EQ(scenes->GetElementByID(0)->GetString("class"), "Scene") << "class forced again";
}

TEST_F(SceneFile, GetSceneSourcesListsClassAndNameInFileOrder) {
    Zundra& zundra = Start("", "scenes : { A : { class : Scene sources : {\n"
                               "b : { class : TextSource } a : { class : BitmapImageSource }\n"
                               "c : { }\n} } B : { class : Scene } }\n");
    List<SceneSourceEntry> entries;
    EXPECT_EQ(zundra.GetSceneSources("a", entries), 3u) << "scene names ignore case";
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].strClass, "TextSource");
    EXPECT_EQ(entries[0].strName, "b");
    EXPECT_EQ(entries[1].strClass, "BitmapImageSource");
    EXPECT_EQ(entries[2].strClass, "") << "an item without class is listed as it is";
    List<SceneSourceEntry> none;
    EXPECT_EQ(zundra.GetSceneSources("B", none), 0u);
    EXPECT_EQ(zundra.GetSceneSources("Nope", none), 0u);
}

TEST_F(SceneFile, SetSceneSelectsByNameAndLeavesUnknownNamesAlone) {
    Zundra& zundra = Start("", "scenes : { A : { class : Scene } B : { class : Scene } "
                               "C : { } }\n");
    EXPECT_TRUE(zundra.SetScene("b"));
    EXPECT_EQ(zundra.GetCurrentSceneIndex(), 1);
    EXPECT_TRUE(zundra.SetScene("B")) << "the current scene again";
    EXPECT_FALSE(zundra.SetScene("Z"));
    EXPECT_EQ(zundra.GetCurrentSceneIndex(), 1);
    EXPECT_TRUE(window.Messages().empty()) << "no live scene, no questions to the window";
}

TEST_F(SceneFile, AddSourceElementFindsOrMakesOneElementPerName) {
    Zundra& zundra = Start();
    XElement* first = zundra.AddSourceElement("TextSource", "Caption");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetString("class"), "TextSource");
    EXPECT_NE(first->GetElement("data"), nullptr);
    EXPECT_EQ(zundra.AddSourceElement("BitmapImageSource", "Caption"), first);
    EXPECT_EQ(zundra.AddSourceElement("TextSource", "caption"), first) << "names ignore case";
    EXPECT_EQ(first->GetString("class"), "TextSource") << "the found element is not changed";
    EXPECT_EQ(ItemNames(zundra, "Scene1"), (std::vector<std::string>{"Caption"}));
    EXPECT_TRUE(zundra.SourceExists("CAPTION"));
    EXPECT_FALSE(zundra.SourceExists("Other"));

    // Unnamed sources get distinct generated names, however fast they come.
    std::set<std::string> generated;
    for (int i = 0; i < 50; ++i) {
        XElement* e = zundra.AddSourceElement("TextSource", "");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetName().rfind("TestSource", 0), 0u) << e->GetName();
        EXPECT_GT(e->GetName().size(), std::string("TestSource").size());
        generated.insert(e->GetName());
    }
    EXPECT_EQ(generated.size(), 50u);
}

TEST_F(SceneFile, ItemOperationsWithoutAStreamChangeOnlyTheFile) {
    Zundra& zundra = Start("", "scenes : { A : { class : Scene sources : {\n" +
                                   ProbeItem("a", 1, 1) + ProbeItem("b", 1, 1) +
                                   ProbeItem("c", 1, 1) + "} } B : { class : Scene } }\n");
    using Names = std::vector<std::string>;
    struct Step {
        const char* what;
        std::function<void()> action;
        Names after;
    };
    const Step steps[] = {
        {"up at 0", [&] { zundra.MoveItemUp(0); }, {"a", "b", "c"}},
        {"down at last", [&] { zundra.MoveItemDown(2); }, {"a", "b", "c"}},
        {"up at 2", [&] { zundra.MoveItemUp(2); }, {"a", "c", "b"}},
        {"down at 0", [&] { zundra.MoveItemDown(0); }, {"c", "a", "b"}},
        {"up at -1", [&] { zundra.MoveItemUp(-1); }, {"c", "a", "b"}},
        {"down at 3", [&] { zundra.MoveItemDown(3); }, {"c", "a", "b"}},
        {"remove at 3", [&] { zundra.RemoveItem(3); }, {"c", "a", "b"}},
        {"remove at -1", [&] { zundra.RemoveItem(-1); }, {"c", "a", "b"}},
        {"live-only operations",
         [&] {
             zundra.SelectItem(0);
             zundra.DeselectItem(0);
             zundra.SetItemVisible(0, false);
             zundra.RefreshItem(0);
             zundra.FitItemToScreen(0);
         },
         {"c", "a", "b"}},
        {"remove at 1", [&] { zundra.RemoveItem(1); }, {"c", "b"}},
        {"remove element",
         [&] {
             zundra.RemoveSourceElement(
                 zundra.GetSceneElement()->GetElement("sources")->GetElement("c"));
         },
         {"b"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.action();
        EXPECT_EQ(ItemNames(zundra, "A"), step.after);
    }
    XElement* b = zundra.GetSceneElement()->GetElement("sources")->GetElement("b");
    EXPECT_FALSE(b->HasItem("x")) << "fit does nothing without a stream";
    EXPECT_FALSE(zundra.ApplySourceElement(b)) << "nothing live to apply to";
}

} // namespace
