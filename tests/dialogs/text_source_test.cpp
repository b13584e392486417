// The text dialog driven by control name: the clamps, the scroll options, the empty text,
// the fonts offered, and the size it stores, measured as the text source lays the text out.
#include <QComboBox>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

#include "base/text_convert.h"
#include "dialog_fixture.h"
#include "sources/text_measure.h"
#include "ui/source_dialog_util.h"
#include "ui/text_source_wnd.h"

namespace {

// Fixture for tests that share the inherited `item`. The dialog's settings are read back from its
// "data" child, while the size on screen, cx and cy, sits on the item itself.
class TextSourceTest : public DialogTest {
protected:
    std::unique_ptr<CTextOutputSourceWnd> OpenText() { return Open<CTextOutputSourceWnd>(item); }
    // Looked up on every call, so no pointer to the element is held across the item.Clear() that
    // starts each table case.
    XElement* Data() { return item.GetOrCreateElement("data"); }
    // The odd default marks a missing key: no test expects -12345, so a setting the dialog failed
    // to write can't pass for a saved 0.
    int Key(const char* name) { return Data()->GetInt(name, -12345); }
};

// Size is held to 10..200, opacity to 1..100 and outline to 0..100, yet a typed 0 is kept as 0 in
// all three: "-3" saves size 10, "0" saves 0. Only the leading number counts, so "36px" gives 36,
// " 7" gives 7 and "abc" gives 0.
TEST_F(TextSourceTest, TypedNumbersAreKeptInTheirRanges) {
    struct Case {
        const char *size, *opacity, *outline;
        int savedSize, savedOpacity, savedOutline;
    } cases[] = {
        {"500", "150", "101", 200, 100, 100},
        {"-3", "-1", "-5", 10, 1, 0},
        {"0", "0", "0", 0, 0, 0},
        {"200", "100", "100", 200, 100, 100},
        {"36px", "abc", " 7", 36, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " / " + c.opacity + " / " + c.outline);
        // Without this the dialog would open on the numbers saved by the case before, not on a
        // fresh item.
        item.Clear();
        auto dialog = OpenText();
        Type(*dialog, "fontsizeedit", QString::fromUtf8(c.size));
        Type(*dialog, "fontopacityedit", QString::fromUtf8(c.opacity));
        Type(*dialog, "fontoutlinesize", QString::fromUtf8(c.outline));
        Type(*dialog, "outputTextedit", QStringLiteral("限时折扣"));
        Click(*dialog, "savebtn");
        EXPECT_EQ(Key("fontSize"), c.savedSize);
        EXPECT_EQ(Key("textOpacity"), c.savedOpacity);
        EXPECT_EQ(Key("outlineSize"), c.savedOutline);
    }
}

// The options save 0, 10, 20 and 30. A stored speed between two of them selects the next one up (5
// shows slow, 15 mid, 25 fast), and a negative one shows no scrolling. The edit box still displays
// the stored number unchanged.
TEST_F(TextSourceTest, TheScrollOptionDecidesTheSpeed) {
    struct Case {
        int stored;
        const char* shownOption;
        const char* typed;
        const char* chosenOption; // null: the one shown
        int saved;
    } cases[] = {
        {0, "fontscrollnoopt", "15", "fontscrollfastopt", 30},
        {5, "fontscrollslowopt", "5", nullptr, 10},
        {10, "fontscrollslowopt", "10", "fontscrollmidopt", 20},
        {15, "fontscrollmidopt", "15", "fontscrollnoopt", 0},
        {-4, "fontscrollnoopt", "-4", nullptr, 0},
        {25, "fontscrollfastopt", "25", nullptr, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        item.Clear();
        // Has to be stored before the dialog opens, because the selected option and the edit box
        // are checked right after opening.
        Data()->SetInt("scrollSpeed", c.stored);
        auto dialog = OpenText();
        EXPECT_TRUE(IsSelected(Control(*dialog, c.shownOption)));
        EXPECT_EQ(Text(*dialog, "fontscrollspeededit"), QString::number(c.stored));
        // In the rows with no chosen option the typed number equals the stored one, so a 5 that
        // saves as 10 shows that the selected option, not the box, sets the speed. The first row
        // types 15, picks fast and saves 30.
        Type(*dialog, "fontscrollspeededit", QString::fromLatin1(c.typed));
        if (c.chosenOption)
            SetSelected(Control(*dialog, c.chosenOption), true);
        Click(*dialog, "savebtn");
        EXPECT_EQ(Key("scrollSpeed"), c.saved);
    }
}

TEST_F(TextSourceTest, ANewItemGetsTheMeasuredSizeAndTheDialogsDefaults) {
    auto dialog = OpenText();
    QComboBox* fonts = dialog->FindControl<QComboBox>(QStringLiteral("fontcombox"));
    ASSERT_NE(fonts, nullptr);
    const std::vector<std::string> offered = TextSourceFontFamilies();
    // An assert, since the loop below indexes the combo box by the offered list; the order must
    // match as well as the count.
    ASSERT_EQ(size_t(fonts->count()), offered.size());
    for (size_t i = 0; i < offered.size(); ++i)
        EXPECT_EQ(fonts->itemText(int(i)).toStdString(), offered[i]);
    // An empty combo box has the current index -1, so the first entry can only be expected when a
    // face was offered.
    if (!offered.empty()) {
        EXPECT_EQ(fonts->currentIndex(), 0);
    }
    EXPECT_EQ(Text(*dialog, "fontsizeedit"), "75");
    EXPECT_EQ(source_dialog::GetBkColor(Control(*dialog, "fontcolorbtn")), 0xFFFFF9F9u);
    EXPECT_EQ(source_dialog::GetBkColor(Control(*dialog, "fontoutlinecolorbtn")), 0xFFFFFFFFu);
    EXPECT_EQ(Text(*dialog, "outputTextedit"), "");
    SetSelected(Control(*dialog, "fontboldopt"), true);
    Click(*dialog, "savebtn");

    // The empty box saves the placeholder text, measured in the chosen face.
    EXPECT_EQ(Data()->GetString("text"), Utf8ToAnsi("输出的文本"));
    // With no face on offer the dialog is expected to save "Arial", and the measure below has to
    // use the same name.
    const std::string font = offered.empty() ? "Arial" : offered[0];
    EXPECT_EQ(Data()->GetString("font"), Utf8ToAnsi(font));
    // Must repeat what the dialog saved: face, size 75 and the bold option ticked above. A style
    // that differs in any of these could measure another width and fail the comparison.
    TextStyle style;
    style.font = font;
    style.fontSize = 75;
    style.bBold = true;
    const Vect2 measured = MeasureTextSourceSize("输出的文本", style);
    EXPECT_FLOAT_EQ(Data()->GetFloat("baseSizeCX"), measured.x);
    EXPECT_FLOAT_EQ(Data()->GetFloat("baseSizeCY"), measured.y);
    // Guards against both sides agreeing on a useless measure. Five full-width glyphs at 75 pixels
    // come to about 375, so 200 leaves ample room for differences between faces.
    EXPECT_GT(measured.x, 5 * 40.0f) << "five glyphs of a 75-pixel font";
    // The item had no size of its own, so it takes the measured one.
    EXPECT_FLOAT_EQ(item.GetFloat("cx"), measured.x);
    EXPECT_FLOAT_EQ(item.GetFloat("cy"), measured.y);
    // Colours are read back as signed ints: 0xFFFFF9F9 needs the cast, and the outline's
    // 0xFFFFFFFF is -1. Bold is 1 only because the test ticked it; the other values are what an
    // untouched dialog writes.
    const std::pair<const char*, int> written[] = {{"color", int(0xFFFFF9F9)},
                                                   {"fontSize", 75},
                                                   {"textOpacity", 100},
                                                   {"scrollSpeed", 0},
                                                   {"bold", 1},
                                                   {"italic", 0},
                                                   {"underline", 0},
                                                   {"vertical", 0},
                                                   {"wrap", 0},
                                                   {"useOutline", 0},
                                                   {"outlineColor", -1},
                                                   {"outlineSize", 1},
                                                   {"useTextExtents", 0},
                                                   {"extentWidth", 100},
                                                   {"extentHeight", 100},
                                                   {"align", 0},
                                                   {"mode", 0}};
    for (const auto& [key, value] : written)
        EXPECT_EQ(Key(key), value) << key;
    EXPECT_FALSE(Data()->HasItem("file"));
}

// Two sizes are saved: the base size, from the measure or the fixed extents, and the item's cx and
// cy, which take the base size only where they are unset. In the last row cx stays 300 while cy
// becomes the measured height.
TEST_F(TextSourceTest, SizesFromTheMeasureTheExtentsOrTheItem) {
    struct Case {
        const char* what;
        const char* text;
        float itemCX, itemCY;
        bool bExtents;
        float baseCX, baseCY;   // < 0: measured
        float savedCX, savedCY; // < 0: the base size
    } cases[] = {
        {"one character is at least 32 x 32", ".", 0, 0, false, 32, 32, -1, -1},
        {"an existing item keeps its size", "价格 ¥99", 400, 90, false, -1, -1, 400, 90},
        {"fixed extents are the base size", "价格 ¥99", 0, 0, true, 240, 60, -1, -1},
        {"only the missing side is filled", "价格 ¥99", 300, 0, false, -1, -1, 300, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        item.Clear();
        // Small enough that a lone "." stays under 32 pixels both ways, which lets the first row
        // reach the minimum. The style measured below uses the same 12.
        Data()->SetInt("fontSize", 12);
        // A zero in the table means the key is left out, as on an item that was never given a
        // size.
        if (c.itemCX)
            item.SetFloat("cx", c.itemCX);
        if (c.itemCY)
            item.SetFloat("cy", c.itemCY);
        auto dialog = OpenText();
        Type(*dialog, "outputTextedit", QString::fromUtf8(c.text));
        if (c.bExtents) {
            SetSelected(Control(*dialog, "fontuseTextExtentsopt"), true);
            Type(*dialog, "fontexternXedit", "240");
            Type(*dialog, "fontexternYedit", "60");
        }
        Click(*dialog, "savebtn");
        TextStyle style;
        // The face is the dialog's own pick, so it is read back after the save and turned from the
        // settings' charset into UTF-8 for the measure.
        style.font = AnsiToUtf8(Data()->GetString("font"));
        style.fontSize = 12;
        const Vect2 measured = MeasureTextSourceSize(c.text, style);
        // The base size is settled first because the item's expected size falls back on it: with
        // extents of 240 x 60 and no item size, both end up as 240 x 60.
        const float baseCX = c.baseCX < 0 ? measured.x : c.baseCX;
        const float baseCY = c.baseCY < 0 ? measured.y : c.baseCY;
        EXPECT_FLOAT_EQ(Data()->GetFloat("baseSizeCX"), baseCX);
        EXPECT_FLOAT_EQ(Data()->GetFloat("baseSizeCY"), baseCY);
        EXPECT_FLOAT_EQ(item.GetFloat("cx"), c.savedCX < 0 ? baseCX : c.savedCX);
        EXPECT_FLOAT_EQ(item.GetFloat("cy"), c.savedCY < 0 ? baseCY : c.savedCY);
        EXPECT_EQ(Data()->GetString("text"), Utf8ToAnsi(c.text));
    }
}

TEST_F(TextSourceTest, OpenedAgainItShowsWhatWasSaved) {
    const std::vector<std::string> offered = TextSourceFontFamilies();
    {
        // The inner scope destroys the first dialog before the second opens, so whatever the
        // second shows must have come from the item.
        auto dialog = OpenText();
        // The second face is picked because the first is the default and would look restored even
        // if the choice were lost. With fewer than two faces the font isn't checked.
        if (offered.size() > 1)
            dialog->FindControl<QComboBox>(QStringLiteral("fontcombox"))->setCurrentIndex(1);
        Type(*dialog, "outputTextedit", QStringLiteral("今晚八点开播"));
        Type(*dialog, "fontsizeedit", "48");
        SetSelected(Control(*dialog, "fontitalicopt"), true);
        SetSelected(Control(*dialog, "fontunderlineopt"), true);
        SetSelected(Control(*dialog, "autowrapopt"), true);
        dialog->FindControl<QComboBox>(QStringLiteral("fontaligncombox"))->setCurrentIndex(2);
        Click(*dialog, "savebtn");
    }
    EXPECT_EQ(Key("align"), 2);
    auto again = OpenText();
    EXPECT_EQ(Text(*again, "outputTextedit"), QStringLiteral("今晚八点开播"));
    EXPECT_EQ(Text(*again, "fontsizeedit"), "48");
    EXPECT_TRUE(IsSelected(Control(*again, "fontitalicopt")));
    EXPECT_TRUE(IsSelected(Control(*again, "fontunderlineopt")));
    EXPECT_TRUE(IsSelected(Control(*again, "autowrapopt")));
    // Never ticked, so this catches a dialog that reopens with every style option on.
    EXPECT_FALSE(IsSelected(Control(*again, "fontboldopt")));
    EXPECT_EQ(again->FindControl<QComboBox>(QStringLiteral("fontaligncombox"))->currentIndex(), 2);
    if (offered.size() > 1) {
        EXPECT_EQ(again->FindControl<QComboBox>(QStringLiteral("fontcombox"))->currentIndex(), 1);
    }
}

} // namespace

namespace {

// Neither named face is installed on these machines: the stand-ins are Chinese-capable
// faces, each once, the system's own choice for Chinese first.
TEST(TextSourceFonts, TheStandInsAreChineseFacesEachOnce) {
    const std::vector<std::string> families = TextSourceFontFamilies();
    // Also protects the code below, which reads families[0] and begin() + 1.
    if (families.empty())
        GTEST_SKIP() << "no font for Chinese is installed";
    if (families[0] == "微软雅黑" || families[0] == "宋体")
        GTEST_SKIP() << "the named faces are installed";
    // The set drops repeats, so equal sizes mean that no face is listed twice.
    std::set<std::string> seen(families.begin(), families.end());
    EXPECT_EQ(seen.size(), families.size());
    for (const std::string& family : families) {
        TextStyle style;
        style.font = family;
        style.fontSize = 40;
        // Two full-width characters at 40 pixels take about 80, so 60 is a loose lower bound.
        EXPECT_GT(MeasureTextSourceSize("商品", style).x, 60.0f) << family;
    }
    // Sorting starts at the second entry because the system's own choice leads whatever its name.
    // With a single face the range is empty and counts as sorted.
    EXPECT_TRUE(std::is_sorted(families.begin() + 1, families.end()));
}

} // namespace

namespace {

// Under GBK, as on the reference systems: the settings hold GBK bytes, the dialog and the
// measure see the same characters.
TEST_F(TextSourceTest, UnderGbkTheTextIsStoredInGbkAndShownAgain) {
    ASSERT_TRUE(SetAnsiCharset("GBK"));
    // The destructor runs however the test ends, a failed assert included, so GBK doesn't carry
    // over into later tests. Locals are destroyed in reverse order, so the dialog reopened below
    // is gone before the charset changes.
    struct Reset {
        ~Reset() { SetAnsiCharset(""); }
    } reset;
    const char* const text = "今晚八点开播";
    {
        auto dialog = OpenText();
        Type(*dialog, "outputTextedit", QString::fromUtf8(text));
        Click(*dialog, "savebtn");
    }
    const std::string stored = Data()->GetString("text");
    // Converted with both charsets named, so the expected bytes don't depend on the setting under
    // test. The six characters take 12 bytes here; in UTF-8 they would take 18.
    EXPECT_EQ(stored, ConvertCharset(text, "UTF-8", "GBK"));
    EXPECT_EQ(stored.size(), 12u) << "two bytes a character";
    TextStyle style;
    // The face name is stored in GBK too and has to be UTF-8 again before measuring. Size 75 is
    // what a new item gets, as none is typed here.
    style.font = ConvertCharset(Data()->GetString("font"), "GBK", "UTF-8");
    style.fontSize = 75;
    EXPECT_FLOAT_EQ(Data()->GetFloat("baseSizeCX"), MeasureTextSourceSize(text, style).x);
    auto again = OpenText();
    EXPECT_EQ(Text(*again, "outputTextedit"), QString::fromUtf8(text));
}

} // namespace
