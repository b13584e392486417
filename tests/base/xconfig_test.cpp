#include "base/xconfig.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/os.h"
#include "temp_dir.h"

namespace {

TEST(XConfig, RoundTripKeepsOrderValuesAndEscapes) {
    TempDir dir;
    std::string path = dir / "scenes.xconfig";
    {
        XConfig cfg;
        // No file exists yet; Open still succeeds and gives an empty tree to fill.
        ASSERT_TRUE(cfg.Open(path));
        XElement* scenes = cfg.CreateElement("scenes");
        XElement* s1 = scenes->CreateElement("Scene1");
        s1->SetString("class", "Scene");
        XElement* sources = s1->CreateElement("sources");
        XElement* text = sources->CreateElement("My \"quoted\" text");
        text->SetInt("render", 1);
        XElement* data = text->CreateElement("data");
        // Puts the characters that carry meaning in the format into one value: a line break, a
        // backslash, braces and a colon.
        data->SetString("text", "two\nlines\\ and {braces} : colon");
        data->SetString("empty", "");
        data->SetFloat("scroll", 1.25f);
        // Words that open like comments, and ones that only hold comment characters.
        XElement* hash = sources->CreateElement("#1");
        hash->SetString("color", "#FF0000");
        hash->SetString("//note", "//not a comment");
        hash->SetString("url", "http://host/a#b");
        scenes->CreateElement("Scene2")->SetString("class", "Scene");
        // Saves the tree. The object then leaves scope, so the checks below depend on the file
        // alone.
        ASSERT_TRUE(cfg.Close(true));
    }
    XConfig cfg;
    ASSERT_TRUE(cfg.Open(path));
    EXPECT_FALSE(cfg.HadReadError());
    // Names are matched without regard to case, here and in the scene1 lookups, while GetName
    // gives back the spelling that was stored.
    XElement* scenes = cfg.GetElement("SCENES");
    ASSERT_NE(scenes, nullptr);
    ASSERT_EQ(scenes->NumElements(), 2u);
    EXPECT_EQ(scenes->GetElementByID(0)->GetName(), "Scene1");
    EXPECT_EQ(scenes->GetElementByID(1)->GetName(), "Scene2");
    EXPECT_EQ(scenes->GetElementByID(2), nullptr);
    XElement* text = scenes->GetElement("scene1")->GetElement("sources")->GetElementByID(0);
    EXPECT_EQ(text->GetName(), "My \"quoted\" text");
    EXPECT_EQ(text->GetInt("render"), 1);
    XElement* data = text->GetElement("data");
    EXPECT_EQ(data->GetString("text"), "two\nlines\\ and {braces} : colon");
    EXPECT_TRUE(data->HasItem("empty"));
    // The default x shows that an item stored empty counts as present.
    EXPECT_EQ(data->GetString("empty", "x"), "");
    EXPECT_FLOAT_EQ(data->GetFloat("scroll"), 1.25f);
    EXPECT_EQ(data->GetInt("missing", -5), -5);
    XElement* hash = scenes->GetElement("scene1")->GetElement("sources")->GetElementByID(1);
    ASSERT_NE(hash, nullptr);
    EXPECT_EQ(hash->GetName(), "#1");
    EXPECT_EQ(hash->GetString("color"), "#FF0000");
    EXPECT_EQ(hash->GetString("//note"), "//not a comment");
    EXPECT_EQ(hash->GetString("url"), "http://host/a#b");
}

TEST(XConfig, MoveUpAndDownSkipValues) {
    XElement root("root");
    XElement* a = root.CreateElement("a");
    // A plain value placed between elements; it must neither take up an index nor count as a step
    // when an element moves.
    root.SetString("between", "value");
    XElement* b = root.CreateElement("b");
    XElement* c = root.CreateElement("c");
    EXPECT_FALSE(a->MoveUp()) << "the first cannot move up";
    EXPECT_TRUE(c->MoveUp());
    // The elements now run a, c, b. The value is not counted, so c has index 1 and b has index 2.
    EXPECT_EQ(root.IndexOf(c), 1);
    EXPECT_EQ(root.IndexOf(b), 2);
    EXPECT_FALSE(b->MoveDown()) << "the last cannot move down";
    EXPECT_TRUE(a->MoveDown());
    // Moving a down swapped it with c, so the order is c, a, b.
    EXPECT_EQ(root.GetElementByID(0), c);
    EXPECT_EQ(root.GetElementByID(1), a);
    EXPECT_EQ(root.GetString("between"), "value");
    root.RemoveElement(a);
    EXPECT_EQ(root.NumElements(), 2u);
    EXPECT_EQ(root.IndexOf(a), -1);
}

TEST(XConfig, CopyFromIsDeep) {
    XElement src("src");
    src.CreateElement("child")->SetString("k", "v");
    XElement dst("dst");
    // Must vanish in the copy: CopyFrom replaces the contents of dst but keeps its name.
    dst.SetString("old", "x");
    dst.CopyFrom(src);
    // Changed after the copy, so a child shared by both trees would show the new value in dst.
    src.GetElement("child")->SetString("k", "changed");
    EXPECT_EQ(dst.GetName(), "dst");
    EXPECT_FALSE(dst.HasItem("old"));
    EXPECT_EQ(dst.GetElement("child")->GetString("k"), "v");
    // The copied child must point to its new parent, not to src.
    EXPECT_EQ(dst.GetElement("child")->GetParent(), &dst);
}

struct CorruptCase {
    const char* name;
    std::string text;
    int line;
};

// Elements opened `levels` deep on one line, never closed.
std::string DeepNesting(int levels) {
    std::string text = "scenes : {\n  Scene1 : { class : Scene }\n  deep : ";
    for (int i = 0; i < levels; ++i)
        text += "a : { ";
    return text + "\n";
}

class XConfigCorrupt : public testing::TestWithParam<CorruptCase> {};

// A damaged tree keeps what was read before the fault, warns once, and its file survives a
// save under the ".corrupt" name byte for byte.
TEST_P(XConfigCorrupt, KeepsElementsAndTheFile) {
    const CorruptCase& c = GetParam();
    TempDir dir;
    std::string path = dir / "scenes.xconfig";
    OSWriteFileAtomic(path, c.text);
    LogCapture log;
    XConfig cfg;
    ASSERT_TRUE(cfg.Open(path));
    EXPECT_TRUE(cfg.HadReadError());
    EXPECT_EQ(log.Count("scenes.xconfig' line " + std::to_string(c.line)), 1);
    XElement* scenes = cfg.GetElement("scenes");
    ASSERT_NE(scenes, nullptr);
    ASSERT_NE(scenes->GetElement("Scene1"), nullptr);
    EXPECT_EQ(scenes->GetElement("Scene1")->GetString("class"), "Scene");

    // Makes the saved tree differ from the damaged text, so the kept copy and the new file cannot
    // be confused.
    scenes->CreateElement("Scene9");
    ASSERT_TRUE(cfg.Close(true));
    std::string kept;
    ASSERT_TRUE(OSReadFile(path + ".corrupt", kept));
    EXPECT_EQ(kept, c.text);

    XConfig again;
    ASSERT_TRUE(again.Open(path));
    // The path now holds a freshly written tree that reads without error; the damaged bytes are
    // just in the kept copy.
    EXPECT_FALSE(again.HadReadError());
    EXPECT_NE(again.GetElement("scenes")->GetElement("Scene9"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, XConfigCorrupt,
    testing::Values(
        CorruptCase{"missing_brace", "scenes : {\n  Scene1 : { class : Scene }\n  Scene2 : {\n", 4},
        CorruptCase{"garbage", "scenes : {\n  Scene1 : { class : Scene }\n  }}} oops\n", 3},
        CorruptCase{"unterminated", "scenes : {\n  Scene1 : { class : Scene }\n  x : \"abc\n}\n",
                    3},
        CorruptCase{"no_colon", "scenes : {\n  Scene1 : { class : Scene }\n  lonely\n}\n", 4},
        // Shared scene files are outside input: a crafted one must not exhaust the stack
        // (the reader and the tree's destruction) or memory.
        CorruptCase{"deep_nesting", DeepNesting(100000), 3},
        CorruptCase{"long_line",
                    "scenes : {\n  Scene1 : { class : Scene }\n  x : \"" +
                        std::string(XConfig::kMaxLineLength, 'a') + "\"\n}\n",
                    3}),
    [](const testing::TestParamInfo<CorruptCase>& info) { return info.param.name; });

TEST(XConfig, MissingFileIsAnEmptyTree) {
    TempDir dir;
    XConfig cfg;
    ASSERT_TRUE(cfg.Open(dir / "none.xconfig"));
    EXPECT_FALSE(cfg.HadReadError());
    // The root element exists even when nothing was read, so callers can add to it at once.
    EXPECT_EQ(cfg.GetRootElement()->NumElements(), 0u);
}

} // namespace
