// The toolkit's controls: the avatar's skin attributes, list rows that move and keep their
// widgets, the rich edit's selection and formats, the level meter's scale, the label that
// gives way with "…".
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "ui/controls.h"
#include "ui/elided_label.h"
#include "ui/head_button.h"
#include "ui/level_meter.h"
#include "ui/list_ui.h"
#include "ui/rich_edit.h"
#include "ui_test_app.h"

namespace {

// The fixture only makes sure the Qt application exists before a test builds a widget. The tests
// construct their controls directly, drive them through their public operations and read the state
// back, so no main window, settings or session is involved. The order inside a test matters: later
// expectations build on the state the earlier steps left.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(TestApp(), nullptr); }
};

TEST_F(ControlsTest, PenColorSkipsBlanksControlsAndOneHash) {
    // Leading blanks and control characters are skipped, then one hash, then hex digits are read
    // up to the first other character. So "#12zz" gives 0x12, while the second hash of
    // "##FF0000FF" ends the number before it starts and gives 0.
    struct Case {
        const char* text;
        uint32_t argb;
    } cases[] = {
        {" #FF00FF00", 0xFF00FF00},
        {"\t\r\n#80ff0000", 0x80FF0000},
        {"FF0000FF", 0xFF0000FF},
        {"##FF0000FF", 0},
        {"#12zz", 0x12},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CHeadButtonUI::ParsePenColor(QString::fromLatin1(c.text)), c.argb) << c.text;
}

TEST_F(ControlsTest, HeadButtonTakesItsAttributesAndLeavesOthersToTheButton) {
    CHeadButtonUI b;
    EXPECT_EQ(b.PenColor(), 0xFFFFFFFFu);
    EXPECT_EQ(b.PenWidth(), 2);
    EXPECT_FALSE(b.AutoPenColor());
    EXPECT_TRUE(b.SetAttribute("pencolor", " #FF00FF00"));
    EXPECT_EQ(b.PenColor(), 0xFF00FF00u);
    EXPECT_TRUE(b.SetAttribute("penwidth", "5"));
    EXPECT_EQ(b.PenWidth(), 5);
    EXPECT_TRUE(b.SetAttribute("autopencolor", "true"));
    EXPECT_TRUE(b.AutoPenColor());
    // The comparison is case-sensitive: "TRUE" is accepted as an attribute but switches the flag
    // off again.
    EXPECT_TRUE(b.SetAttribute("autopencolor", "TRUE"));
    EXPECT_FALSE(b.AutoPenColor());
    EXPECT_TRUE(b.SetAttribute("defaultbkimage", "head.png"));
    EXPECT_EQ(b.DefaultImage(), "head.png");
    // False tells the caller that the attribute is not the head button's own and is still to be
    // handled as a plain button's.
    EXPECT_FALSE(b.SetAttribute("text", "x"));
    // A name that is no file stays as given (and shows no image).
    b.SetImage("no-such-avatar.png");
    EXPECT_EQ(b.Image(), "no-such-avatar.png");
    // The property route of a .ui file reaches the same handling.
    b.setProperty("pencolor", QString(" #FF112233"));
    EXPECT_EQ(b.PenColor(), 0xFF112233u);
}

TEST_F(ControlsTest, HeadButtonPaintsACircleWithItsRing) {
    CHeadButtonUI b;
    b.resize(40, 40);
    b.SetPenColor(0xFF00FF00);
    b.SetPenWidth(4);
    QImage img = b.grab().toImage();
    // Row 20 is the middle of the 40-pixel height, where the circle touches the left edge, so x =
    // 1 falls within the 4-pixel pen. The loose thresholds leave room for smoothed edges.
    QColor ringLeft = img.pixelColor(1, 20); // on the ring at the left edge
    EXPECT_GT(ringLeft.green(), 150);
    EXPECT_LT(ringLeft.red(), 100);
    // The corner lies outside the circle: not the ring's green.
    EXPECT_LT(img.pixelColor(0, 0).green(), 150);
}

// The button is a child of the row, so it moves and is deleted with it; the row itself starts
// without a parent.
QWidget* Row(const QString& name) {
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* button = new QPushButton(row);
    button->setObjectName("upbtn");
    return row;
}

TEST_F(ControlsTest, ListRowsMoveWithTheirWidgetsAndKeepTheSelection) {
    CListUI list;
    QWidget* a = Row("a");
    QWidget* b = Row("b");
    QWidget* c = Row("c");
    ASSERT_TRUE(list.Add(a));
    ASSERT_TRUE(list.Add(b));
    ASSERT_TRUE(list.Add(c));
    EXPECT_FALSE(list.Add(a)) << "a row is in the list once";
    EXPECT_EQ(list.GetCount(), 3);
    std::vector<std::pair<int, int>> selections;
    QObject::connect(&list, &CListUI::ItemSelected,
                     [&](int row, int previous) { selections.emplace_back(row, previous); });
    EXPECT_TRUE(list.SelectItem(2));
    EXPECT_EQ(list.GetCurSel(), 2);
    // Moving c from 2 to 0 pushes a to 1 and b to 2.
    EXPECT_TRUE(list.SetItemIndex(c, 0));
    EXPECT_EQ(list.GetItemAt(0), c);
    EXPECT_EQ(list.GetItemAt(1), a);
    EXPECT_EQ(list.GetCurSel(), 0) << "the selection follows its row";
    QWidget* button = c->findChild<QWidget*>("upbtn");
    EXPECT_EQ(list.RowOf(button), c);
    EXPECT_EQ(list.GetItemIndex(list.RowOf(button)), 0);
    // With three rows the valid targets are 0 to 2; one past the end is refused like a negative
    // index.
    EXPECT_FALSE(list.SetItemIndex(c, 3));
    EXPECT_FALSE(list.SetItemIndex(c, -1));
    EXPECT_TRUE(list.Remove(a));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItemAt(1), b);
    EXPECT_EQ(list.GetCurSel(), 0);
    list.UnselectAll();
    EXPECT_EQ(list.GetCurSel(), -1);
    EXPECT_FALSE(list.SelectItem(5));
    // The one signal is from SelectItem(2), with -1 for no earlier selection. The move, the
    // removal, UnselectAll and the refused SelectItem(5) add none.
    ASSERT_EQ(selections.size(), 1u) << "unselecting is quiet";
    EXPECT_EQ(selections[0], std::make_pair(2, -1));
    EXPECT_TRUE(c->property("selected").isValid());
}

TEST_F(ControlsTest, RichEditInsertsAtTheEndAndFormatsWhatItInserted) {
    CRichEditUI edit;
    edit.resize(300, 200);
    EXPECT_EQ(edit.GetTextLength(), 0);
    // A selection of -1, -1 puts the caret at the end, so ReplaceSel appends.
    edit.SetSel(-1, -1);
    edit.ReplaceSel("标题");
    CharFormat title;
    // The mask names what is applied. Underline is masked in but not set, which turns off the line
    // a link would otherwise get.
    title.dwMask = CFM_COLOR | CFM_LINK | CFM_UNDERLINE | CFM_UNDERLINETYPE;
    title.crTextColor = 220; // red 220
    title.bLink = true;
    edit.SetSelectionCharFormat(title);
    edit.SetSel(-1, -1);
    edit.ReplaceSel("正文\n");
    ParaFormat indent;
    indent.dwMask = PFM_STARTINDENT;
    // A twip is 1/1440 inch, so the margin expected below equals the logical DPI in pixels.
    indent.dxStartIndent = 1440; // one inch
    edit.SetParaFormat(indent);
    EXPECT_EQ(edit.GetTextLength(), 5);
    QTextCursor c(edit.document());
    // A cursor reports the format of the character before it: position 1 reads the first title
    // character, position 3 the first one of the body.
    c.setPosition(1);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(220, 0, 0));
    EXPECT_TRUE(c.charFormat().isAnchor());
    EXPECT_FALSE(c.charFormat().fontUnderline());
    EXPECT_DOUBLE_EQ(c.block().blockFormat().leftMargin(), edit.logicalDpiX());
    c.setPosition(3);
    EXPECT_NE(c.charFormat().foreground().color(), QColor(220, 0, 0))
        << "text inserted after the title does not inherit its format";
}

TEST_F(ControlsTest, LevelMeterScaleClampsAndShowsNothingWithoutALevel) {
    CLevelMeterUI m;
    EXPECT_FLOAT_EQ(m.Fill(), 0.0f);
    m.SetLevel(-30.0f);
    EXPECT_FLOAT_EQ(m.Fill(), 0.5f);
    m.SetLevel(6.0f);
    EXPECT_FLOAT_EQ(m.Fill(), 1.0f);
    m.SetLevel(-200.0f);
    EXPECT_FLOAT_EQ(m.Fill(), 0.0f);
    // No level is a state of its own, distinct from a very low one, which still has a value.
    m.SetLevel(std::nullopt);
    EXPECT_FALSE(m.Level().has_value());
}

TEST_F(ControlsTest, ElidedLabelCutsWhatItShowsButKeepsItsText) {
    CElidedLabelUI label;
    const QString name = QStringLiteral("直播间商品展示图片 1");
    label.setText(name);
    label.resize(label.fontMetrics().horizontalAdvance(name) + 8, 24);
    EXPECT_EQ(label.ShownText(), name) << "wide enough: the whole text";
    label.resize(label.fontMetrics().horizontalAdvance(name) / 2, 24);
    EXPECT_TRUE(label.ShownText().endsWith(QChar(0x2026))) << label.ShownText().toStdString();
    EXPECT_LT(label.ShownText().size(), name.size());
    EXPECT_EQ(label.text(), name) << "finding the row by its text still works";
    // A plain label asks for the width of its whole text, and a layout would then not shrink it.
    EXPECT_LT(label.minimumSizeHint().width(), label.fontMetrics().horizontalAdvance(name) / 2)
        << "the label gives way to its neighbours";
}

TEST_F(ControlsTest, TagsOptionsAndTabsThroughTheirOperations) {
    QPushButton option;
    EXPECT_FALSE(IsSelected(&option));
    // A push button holds a checked state only once it is checkable, so this must precede
    // SetSelected.
    option.setCheckable(true);
    SetSelected(&option, true);
    EXPECT_TRUE(IsSelected(&option));
    EXPECT_EQ(GetTag(&option), 0);
    SetTag(&option, -42);
    EXPECT_EQ(GetTag(&option), -42);
    QStackedWidget tab;
    tab.addWidget(new QWidget);
    tab.addWidget(new QWidget);
    EXPECT_TRUE(SelectItem(&tab, 1));
    EXPECT_EQ(GetCurSel(&tab), 1);
    EXPECT_FALSE(SelectItem(&tab, 2));
    // A widget without pages reports -1 instead of a page number.
    EXPECT_EQ(GetCurSel(&option), -1);
    QWidget box;
    auto* label = new QLabel("x", &box);
    label->setObjectName("ItemText");
    // The lookup ignores case: "itemtext" finds "ItemText".
    EXPECT_EQ(FindSubControl(&box, "itemtext"), label);
    SetText(label, "y");
    EXPECT_EQ(GetText(label), "y");
}

} // namespace
