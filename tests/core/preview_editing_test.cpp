// Editing the live scene with the mouse in the preview: the engine's handlers driven with
// events in preview pixels, on the real scene file and live scene (the video thread's part,
// the preview's size, is set by hand).
#include <gtest/gtest.h>
#include <tuple>

#include "engine_fixture.h"
#include "probe_source.h"

namespace {

// Base 1920x1080 shown in a 960x540 preview: two canvas units per preview pixel.
// "a" is a 16:9 source at preview (200,100)-(360,190); "b" a square at (500,300)-(600,400).
const std::string kScenes = "scenes : {\nA : { class : Scene sources : {\n" +
                            ProbeItem("a", 320, 180, "x : 400 y : 200 cx : 320 cy : 180") +
                            ProbeItem("b", 200, 200, "x : 1000 y : 600 cx : 200 cy : 200") +
                            "} }\nB : { class : Scene }\n}\n";

// Drives the engine's preview mouse handlers through a fixture that builds events, and checks
// selection, moving, resizing, snapping and double clicks on a live scene. The fixture starts a
// session on a 1920x1080 canvas with a 960x540 preview, so in most tests one preview pixel is two
// canvas units. Its helpers share a clock and a held-button flag, which make separate calls read
// as one continuous gesture. Results are read from three places: the live items, the messages sent
// to the main window, and the scene's settings element or file. Two further tests check hit
// testing and cursor choice without an engine.
struct Keys {
    bool bControl = false;
    bool bShift = false;
};
constexpr Keys kNoKeys{};
constexpr Keys kControl{true, false};
constexpr Keys kShift{false, true};
constexpr Keys kControlShift{true, true};

// Pointer positions go in as preview pixels, while item positions and sizes come back in canvas
// units. The engine's pointer state carries over from call to call, so a test's gestures depend on
// the ones before them.
class PreviewEditing : public EngineHome {
protected:
    void SetUp() override {
        EngineHome::SetUp();
        // The probe event list is shared by the whole process, so it is emptied here and again
        // after teardown, when the sources may have added more events.
        Probes().Take();
        StartEditing(kScenes);
    }
    void TearDown() override {
        // The session ends before the base class takes the engine down. A test may have stopped it
        // already, so this can be the second stop.
        if (engine)
            engine->StopSceneSession();
        EngineHome::TearDown();
        Probes().Take();
    }
    // Also used for a restart: with nullopt no scene text is handed over, and the scene comes from
    // what is already on disk.
    void StartEditing(const std::optional<std::string>& scenes, uint32_t previewW = 960,
                      uint32_t previewH = 540) {
        TestZundra& zundra = Start("[Video]\nFPS=30\n", scenes, {ProbeSource::ClassInfo()});
        zundra.StartSceneSession(1920, 1080);
        zundra.SetPreviewSize(previewW, previewH);
        // Drops the messages caused by starting up, so Sent begins with the test's own gestures.
        window.Clear();
    }

    // Events a second apart unless a test gives the time: no accidental double clicks.
    PreviewCursor Mouse(PreviewMouseKind kind, int x, int y, Keys keys = kNoKeys,
                        uint64_t time = 0) {
        // The clock advances even when the caller gives a time. A time of 0 stands for "use the
        // clock", so 0 can't be passed as a real time.
        now += 1000;
        PreviewMouseEvent event;
        event.kind = kind;
        event.x = int16_t(x);
        event.y = int16_t(y);
        // A press sets the button flag and later moves inherit it from bHeld. The release event
        // itself still reports the button as down, and bHeld is cleared after that.
        event.bLeftButton = kind == PreviewMouseKind::Press || bHeld;
        event.bControl = keys.bControl;
        event.bShift = keys.bShift;
        event.timeMs = time ? time : now;
        bHeld = event.bLeftButton && kind != PreviewMouseKind::Release;
        return engine->PreviewMouse(event);
    }
    PreviewCursor Hover(int x, int y) { return Mouse(PreviewMouseKind::Move, x, y); }
    // The leading move lets the engine work out what lies under the cursor before the button goes
    // down.
    void Click(int x, int y, Keys keys = kNoKeys) {
        Mouse(PreviewMouseKind::Move, x, y, keys);
        Mouse(PreviewMouseKind::Press, x, y, keys);
        Mouse(PreviewMouseKind::Release, x, y, keys);
    }
    // Press at (x, y), move in two steps to (x + dx, y + dy), release there.
    void Drag(int x, int y, int dx, int dy, Keys keys = kNoKeys) {
        Mouse(PreviewMouseKind::Move, x, y, keys);
        Mouse(PreviewMouseKind::Press, x, y, keys);
        // The halves are integer divisions, so a drag of 7 goes to 3 and then to 7. The second
        // move uses the full distance, so the end point is exact.
        Mouse(PreviewMouseKind::Move, x + dx / 2, y + dy / 2, keys);
        Mouse(PreviewMouseKind::Move, x + dx, y + dy, keys);
        Mouse(PreviewMouseKind::Release, x + dx, y + dy, keys);
    }

    // Looks the item up again on each use, so no pointer is held across a removal or a scene
    // switch.
    SceneItem* Item(const char* name) const { return engine->GetScene()->GetSceneItem(name); }
    // Names come in scene order, not in the order of clicking: a is listed before b even when b
    // was selected first.
    std::vector<std::string> Selected() const {
        std::vector<std::string> names;
        List<SceneItem*> items;
        engine->GetScene()->GetSelectedItems(items);
        for (SceneItem* item : items)
            names.push_back(item->GetName());
        return names;
    }
    // (id, wParam, lParam, posted) of every message to the main window since the last Clear.
    std::vector<std::tuple<uint32_t, uintptr_t, intptr_t, bool>> Sent() const {
        std::vector<std::tuple<uint32_t, uintptr_t, intptr_t, bool>> out;
        for (const auto& m : window.Messages())
            out.emplace_back(ToMessageId(m.id), m.wParam, m.lParam, m.bPosted);
        return out;
    }
    // Reads the integers in the scene's settings element, not the live item, and so shows what has
    // been written back after a gesture.
    std::tuple<int, int, int, int> ElementGeometry(const char* name) const {
        XElement* e = engine->GetSceneElement()->GetElement("sources")->GetElement(name);
        return {e->GetInt("x"), e->GetInt("y"), e->GetInt("cx"), e->GetInt("cy")};
    }

    uint64_t now = 100000;
    bool bHeld = false;
};

using Msg = std::tuple<uint32_t, uintptr_t, intptr_t, bool>;
// For these messages wParam is the scene index. lParam is the item index for kSelected and kEdit,
// but the number of items in the scene for kCleared.
constexpr uint32_t kSelected = 0x840A, kCleared = 0x840B, kEdit = 0x840F;

// A corner reaches less than 10 units along both axes, and an edge band less than 5. So (109,109)
// is TopLeft but (110,100) is Top, and x = 104 is Left but 105 is Inside. Points on the border
// itself still belong to the item.
TEST(PreviewHitTest, CornersThenEdgesThenInside) {
    struct Case {
        Vect2 point;
        ItemHit hit;
    };
    const Vect2 pos(100, 100), size(200, 100); // (100,100)-(300,200)
    const Case cases[] = {
        {{99, 150}, ItemHit::Outside},      {{301, 150}, ItemHit::Outside},
        {{200, 99}, ItemHit::Outside},      {{200, 201}, ItemHit::Outside},
        {{100, 100}, ItemHit::TopLeft},     {{109, 109}, ItemHit::TopLeft},
        {{300, 200}, ItemHit::BottomRight}, {{291, 191}, ItemHit::BottomRight},
        {{300, 100}, ItemHit::TopRight},    {{100, 200}, ItemHit::BottomLeft},
        {{110, 100}, ItemHit::Top},         {{100, 110}, ItemHit::Left},
        {{104, 150}, ItemHit::Left},        {{105, 150}, ItemHit::Inside},
        {{296, 150}, ItemHit::Right},       {{200, 104}, ItemHit::Top},
        {{200, 196}, ItemHit::Bottom},      {{200, 150}, ItemHit::Inside},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitTestItem(c.point, pos, size), c.hit) << c.point.x << "," << c.point.y;

    // On a small item the corners overlap: the first in order wins.
    EXPECT_EQ(HitTestItem({8, 8}, {0, 0}, {15, 15}), ItemHit::TopLeft);
    // The point is 14 units from the top-left corner, beyond its reach of 10, and 1 from the
    // bottom-right. At (8,8) both corners are in reach, which is why the order matters there.
    EXPECT_EQ(HitTestItem({14, 14}, {0, 0}, {15, 15}), ItemHit::BottomRight);
    EXPECT_EQ(HitTestItem({14, 1}, {0, 0}, {15, 15}), ItemHit::TopRight);
}

TEST(PreviewHitTest, EachHandleHasItsCursor) {
    const PreviewCursor expected[] = {
        PreviewCursor::Arrow,    PreviewCursor::Arrow,    PreviewCursor::SizeNESW,
        PreviewCursor::SizeWE,   PreviewCursor::SizeNWSE, PreviewCursor::SizeNS,
        PreviewCursor::SizeNESW, PreviewCursor::SizeWE,   PreviewCursor::SizeNWSE,
        PreviewCursor::SizeNS,
    };
    // The table is indexed by pointer mode, whose numbers are those of ItemHit, so reordering that
    // enum changes which cursor each handle shows.
    for (int mode = 0; mode <= 9; ++mode)
        EXPECT_EQ(CursorForPointerMode(mode), expected[mode]) << mode;
    // A mode past the end of the range falls back to the arrow.
    EXPECT_EQ(CursorForPointerMode(10), PreviewCursor::Arrow);
}

TEST_F(PreviewEditing, AClickSelectsTheItemUnderTheCursorAloneAndControlAddsOrRemoves) {
    Click(280, 145);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"a"}));
    // Cleared (scene 0, two items), then selected (scene 0, item 0); all sends.
    std::vector<Msg> sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), Msg(kCleared, 0, 2, false));
    EXPECT_EQ(sent.back(), Msg(kSelected, 0, 0, false));

    window.Clear();
    // A plain click replaces the selection, so a is dropped although the click never touched it.
    Click(550, 350);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(Sent().back(), Msg(kSelected, 0, 1, false));

    window.Clear();
    Click(280, 145, kControl);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"a", "b"}));
    for (const Msg& m : Sent())
        EXPECT_EQ(m, Msg(kSelected, 0, 0, false)) << "adding clears nothing";

    window.Clear();
    // Control on a selected item takes it out. This is reported as one cleared message, with no
    // new selected message for b, which stays selected.
    Click(280, 145, kControl);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(Sent(), (std::vector<Msg>{Msg(kCleared, 0, 2, false)}));

    window.Clear();
    // Preview (50,50) is canvas (100,100), where neither item lies.
    Click(50, 50, kControl);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"b"})) << "Control on nothing keeps it";
    EXPECT_TRUE(Sent().empty());

    Click(50, 50);
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(Sent().back(), Msg(kCleared, 0, 2, false));
}

TEST_F(PreviewEditing, AnItemThatIsNotSelectedCanBeDraggedAtOnce) {
    Click(280, 145); // a
    // A press on the unselected b joins it to the selection before the drag, so both items move by
    // 20 x 2 = 40 and 10 x 2 = 20 canvas units.
    Drag(550, 350, 20, 10, kControl);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"a", "b"})) << "Control adds b";
    EXPECT_EQ(Item("a")->GetPos(), Vect2(440, 220));
    EXPECT_EQ(Item("b")->GetPos(), Vect2(1040, 620));

    // The press point is a's middle after the first drag. No Control is held, so the drag must
    // keep the two selected items without its help.
    Drag(280 + 20, 145 + 10, -20, -10);
    EXPECT_EQ(Item("a")->GetPos(), Vect2(400, 200)) << "a selected item moves the selection";
    EXPECT_EQ(Item("b")->GetPos(), Vect2(1000, 600));
    EXPECT_EQ(Selected(), (std::vector<std::string>{"a", "b"})) << "a drag is no click";
}

TEST_F(PreviewEditing, MovesOfTwoPixelsOrLessNeverDrag) {
    struct Case {
        int dx, dy;
        bool bDrags;
    };
    const Case cases[] = {{2, 0, false},  {0, -2, false}, {1, 1, false}, {-2, 0, false},
                          {1, -1, false}, {3, 0, true},   {0, 3, true}};
    // a is selected up front, so the cases differ in distance alone.
    Click(280, 145);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        Item("a")->SetPos(Vect2(400, 200));
        Drag(280, 145, c.dx, c.dy);
        // Once the threshold is passed the whole distance counts, including the first pixels: 3
        // pixels to the right give 400 + 2 x 3 = 406, not 402.
        Vect2 expected = c.bDrags ? Vect2(400 + 2.0f * c.dx, 200 + 2.0f * c.dy) : Vect2(400, 200);
        EXPECT_EQ(Item("a")->GetPos(), expected);
    }
}

TEST_F(PreviewEditing, MovingSnapsToTheCanvasEdgesWithinTenPreviewPixelsUnlessControl) {
    struct Case {
        const char* what;
        int dx, dy;
        Vect2 snapped, free;
    };
    // a's left edge starts at preview x 200, its top at 100 (canvas 400, 200).
    const Case cases[] = {
        {"left edge to 8", -192, 0, {0, 200}, {16, 200}},
        {"left edge to 10", -190, 0, {0, 200}, {20, 200}},
        {"left edge to 11", -189, 0, {22, 200}, {22, 200}},
        {"left edge past 0", -207, 0, {0, 200}, {-14, 200}},
        {"right edge 6 short", 594, 0, {1600, 200}, {1588, 200}},
        {"top edge to 5", 0, -95, {400, 0}, {400, 10}},
        {"bottom edge 3 short", 0, 347, {400, 900}, {400, 894}},
    };
    Click(280, 145);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool bControl : {false, true}) {
            // Each pass starts from the same place, since the drag before it has moved the item.
            Item("a")->SetPos(Vect2(400, 200));
            Drag(280, 145, c.dx, c.dy, bControl ? kControl : kNoKeys);
            EXPECT_EQ(Item("a")->GetPos(), bControl ? c.free : c.snapped) << bControl;
        }
    }
}

TEST_F(PreviewEditing, SelectedItemsMoveTogetherByWhatTheSnappingOneNeeds) {
    Click(280, 145);
    Click(550, 350, kControl);
    // The edge of a would stop at preview 8 and snaps to 0, so the shift grows from -384 to -400
    // canvas units. b takes the same shift and lands at 1000 - 400 = 600, which keeps the distance
    // between them.
    Drag(280, 145, -192, 0);
    EXPECT_EQ(Item("a")->GetPos(), Vect2(0, 200));
    EXPECT_EQ(Item("b")->GetPos(), Vect2(600, 600));
}

TEST_F(PreviewEditing, ResizingA16To9SourceKeepsItsAspectUnlessShift) {
    struct Case {
        const char* what;
        int grabX, grabY, dx, dy;
        ItemHit handle;
        Vect2 keptPos, keptSize, freeSize;
    };
    // At the corner the free size is 400x200; the width asks for 400 x 9 / 16 = 225, more than
    // 200, so the height grows to 225. A side edge sets the height from the width, and the top
    // edge sets the width from the height: 200 x 16 / 9 = 355.56.
    const Case cases[] = {
        {"bottom-right corner",
         359,
         189,
         40,
         10,
         ItemHit::BottomRight,
         {400, 200},
         {400, 225},
         {400, 200}},
        {"right edge", 359, 145, 40, 7, ItemHit::Right, {400, 200}, {400, 225}, {400, 180}},
        {"top edge", 280, 101, 3, -10, ItemHit::Top, {400, 180}, {355.5556f, 200}, {320, 200}},
    };
    Click(280, 145);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The Shift pass comes second, so the geometry left after the loop is the top edge's free
        // one, 320x200 at (400,180).
        for (bool bShift : {false, true}) {
            Item("a")->SetPos(Vect2(400, 200));
            Item("a")->SetSize(Vect2(320, 180));
            EXPECT_EQ(Hover(c.grabX, c.grabY), CursorForPointerMode(int(c.handle)));
            EXPECT_EQ(engine->PointerMode(), int(c.handle));
            const Keys keys = bShift ? kShift : kNoKeys;
            Mouse(PreviewMouseKind::Press, c.grabX, c.grabY, keys);
            // The size is checked before the release, because the release rounds it and 355.56
            // would no longer be seen.
            PreviewCursor during =
                Mouse(PreviewMouseKind::Move, c.grabX + c.dx, c.grabY + c.dy, keys);
            if (bShift) {
                EXPECT_EQ(Item("a")->GetSize(), c.freeSize);
            } else {
                // The kept width is a repeating fraction, so these are compared with a tolerance,
                // while the free sizes are whole numbers and compared exactly.
                EXPECT_TRUE(Item("a")->GetPos().CloseTo(c.keptPos, 0.01f));
                EXPECT_TRUE(Item("a")->GetSize().CloseTo(c.keptSize, 0.01f))
                    << Item("a")->GetSize().x << "x" << Item("a")->GetSize().y;
            }
            EXPECT_EQ(during, CursorForPointerMode(int(c.handle)))
                << "the cursor stays while resizing";
            // Shift is not passed here, yet the last case still ends at 320x200: the release keeps
            // the size of the last move instead of working it out again.
            Mouse(PreviewMouseKind::Release, c.grabX + c.dx, c.grabY + c.dy);
        }
    }
    // Released: the kept aspect, rounded, is what the file holds.
    EXPECT_EQ(ElementGeometry("a"), std::make_tuple(400, 180, 320, 200));
}

TEST_F(PreviewEditing, EachHandleMovesItsEdgesAndTheOppositeOnesStayPut) {
    struct Case {
        int grabX, grabY;
        ItemHit handle;
        float left, top, right, bottom; // canvas, after a drag of (+20, +15) preview pixels
    };
    // The item starts with edges 400, 200, 720 and 380, and the drag adds 40 and 30 canvas units
    // to the ones the handle moves. The grab points lie one pixel inside the border, but the
    // offset from the press is what counts, so the edges shift by exactly that amount.
    const Case cases[] = {
        {201, 189, ItemHit::BottomLeft, 440, 200, 720, 410},
        {201, 145, ItemHit::Left, 440, 200, 720, 380},
        {201, 101, ItemHit::TopLeft, 440, 230, 720, 380},
        {280, 101, ItemHit::Top, 400, 230, 720, 380},
        {359, 101, ItemHit::TopRight, 400, 230, 760, 380},
        {359, 145, ItemHit::Right, 400, 200, 760, 380},
        {359, 189, ItemHit::BottomRight, 400, 200, 760, 410},
        {280, 189, ItemHit::Bottom, 400, 200, 720, 410},
    };
    Click(280, 145);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.handle));
        Item("a")->SetPos(Vect2(400, 200));
        Item("a")->SetSize(Vect2(320, 180));
        Hover(c.grabX, c.grabY);
        // Stops here if the wrong handle was picked up, since the expected edges would mean
        // nothing after that.
        ASSERT_EQ(engine->PointerMode(), int(c.handle));
        // Control switches off snapping and Shift frees the aspect, which leaves the bare edge
        // movement to compare.
        Drag(c.grabX, c.grabY, 20, 15, kControlShift);
        Vect2 pos = Item("a")->GetPos(), size = Item("a")->GetSize();
        EXPECT_EQ(pos, Vect2(c.left, c.top));
        EXPECT_EQ(pos + size, Vect2(c.right, c.bottom));
        EXPECT_EQ(Selected(), (std::vector<std::string>{"a"}));
    }
}

TEST_F(PreviewEditing, TheMinimumSizeIsTwentyOnePreviewPixelsAndTheFarEdgesStay) {
    Click(280, 145);
    // Bottom-right corner pulled far up and left: 21 preview pixels = 42 canvas units.
    Hover(359, 189);
    // The right edge would go to 360 - 300 = 60, left of the item's own left edge at 200. The size
    // stops at the minimum instead of turning negative.
    Drag(359, 189, -300, -200, kShift);
    EXPECT_EQ(Item("a")->GetPos(), Vect2(400, 200));
    EXPECT_EQ(Item("a")->GetSize(), Vect2(42, 42));

    // Keeping 16:9 at the minimum height makes it wider, never lower.
    Item("a")->SetSize(Vect2(320, 180));
    Hover(359, 189);
    Drag(359, 189, -300, -200);
    EXPECT_EQ(Item("a")->GetSize(), Vect2(75, 42)) << "42 x 16 / 9 = 74.67, rounded";
    EXPECT_EQ(ElementGeometry("a"), std::make_tuple(400, 200, 75, 42));

    // Top-left corner pushed past the bottom-right one: the right and bottom edges stay.
    Item("a")->SetSize(Vect2(320, 180));
    Hover(201, 101);
    ASSERT_EQ(engine->PointerMode(), int(ItemHit::TopLeft));
    // The position has to give way here: with the right edge at 720 and the bottom at 380, a 42x42
    // item sits at (678,338).
    Drag(201, 101, 300, 300, kShift);
    EXPECT_EQ(Item("a")->GetSize(), Vect2(42, 42));
    EXPECT_EQ(Item("a")->GetPos() + Item("a")->GetSize(), Vect2(720, 380));
}

TEST_F(PreviewEditing, ResizingSnapsTheMovingEdgesToTheCanvas) {
    Click(280, 145);
    // Right edge dragged to 6 preview pixels short of the canvas's right side.
    Hover(359, 145);
    // The distance is taken from the edge at 360, not from the grab point at 359, so the edge
    // itself arrives at 954.
    Drag(359, 145, 954 - 360, 0, kShift);
    EXPECT_EQ(Item("a")->GetPos().x + Item("a")->GetSize().x, 1920);
    // Left edge dragged to preview x 7: it lands on 0, the right edge stays.
    Hover(201, 145);
    // The first drag left x at 400, so the left edge starts at preview 200 and is taken to 7.
    // Shift keeps the height unchanged, which would otherwise follow the much larger width.
    Drag(201, 145, 7 - 200, 0, kShift);
    EXPECT_EQ(Item("a")->GetPos().x, 0);
    EXPECT_EQ(Item("a")->GetSize().x, 1920);
}

TEST_F(PreviewEditing, TheReleaseRoundsTheGeometryAndKeepsItInTheSceneFileAcrossARestart) {
    // 2.742857 x 2.741117 canvas units per preview pixel: a's left edge at preview 145.8.
    engine->SetPreviewSize(700, 394);
    // With this preview size (204,105) is about canvas (560,288), inside a.
    Click(204, 105);
    ASSERT_EQ(Selected(), (std::vector<std::string>{"a"}));
    Drag(204, 105, 7, 3, kControl);
    EXPECT_EQ(Item("a")->GetPos(), Vect2(419, 208)) << "400 + 19.2, 200 + 8.22, rounded";
    EXPECT_EQ(ElementGeometry("a"), std::make_tuple(419, 208, 320, 180));

    // On disk at once, not only when the engine ends.
    XConfig file;
    ASSERT_TRUE(file.Open(Prog("scenes.xconfig")));
    XElement* a =
        file.GetElement("scenes")->GetElement("A")->GetElement("sources")->GetElement("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetInt("x"), 419);
    EXPECT_EQ(a->GetInt("y"), 208);

    engine->StopSceneSession();
    StopEngine();
    CloseSettings();
    // No scene text is given this time, so x = 419 has to come from the file; the original text
    // says 400.
    StartEditing(std::nullopt);
    EXPECT_EQ(Item("a")->GetPos(), Vect2(419, 208));
    EXPECT_EQ(Item("a")->GetSize(), Vect2(320, 180));
}

TEST_F(PreviewEditing, TwoClicksWithinHalfASecondOnASelectedItemAskForItsDialog) {
    // Press and release with explicit times and no move before them. The releases come 80 ms after
    // their presses.
    auto at = [&](int x, int y, uint64_t t) {
        Mouse(PreviewMouseKind::Press, x, y, kNoKeys, t);
        Mouse(PreviewMouseKind::Release, x, y, kNoKeys, t + 80);
    };
    auto edits = [&] { return window.Messages(WindowMessage::EditItem); };
    at(550, 350, 10000); // selects b
    at(550, 350, 11000); // a second later: no double click
    EXPECT_TRUE(edits().empty());
    // This press is 400 ms after the previous one, while the one before came 1000 ms after its
    // predecessor. The request is posted, not sent, and names item 1, which is b.
    at(550, 350, 11400);
    ASSERT_EQ(edits().size(), 1u);
    EXPECT_EQ(Msg(kEdit, edits()[0].wParam, edits()[0].lParam, edits()[0].bPosted),
              Msg(kEdit, 0, 1, true));

    // A toolkit's double-click event stands for the second press: still one dialog.
    window.Clear();
    Mouse(PreviewMouseKind::Press, 550, 350, kNoKeys, 15000);
    Mouse(PreviewMouseKind::Release, 550, 350, kNoKeys, 15050);
    // It comes 150 ms after the press, so the pair could be counted twice, once by time and once
    // by the event's kind.
    Mouse(PreviewMouseKind::DoubleClick, 550, 350, kNoKeys, 15150);
    Mouse(PreviewMouseKind::Release, 550, 350, kNoKeys, 15200);
    EXPECT_EQ(edits().size(), 1u);

    // Quick clicks where nothing is selected, and the end of a quick drag, are no double
    // click.
    window.Clear();
    at(50, 50, 20000);
    at(50, 50, 20200);
    Mouse(PreviewMouseKind::Press, 280, 145, kNoKeys, 30000);
    Mouse(PreviewMouseKind::Release, 280, 145, kNoKeys, 30050); // selects a
    Mouse(PreviewMouseKind::Press, 280, 145, kNoKeys, 30200);
    // The second press is 200 ms after the first and on a selected item, but the 20 pixel move
    // turns it into a drag. The item moves by 40 canvas units and no dialog is asked for.
    Mouse(PreviewMouseKind::Move, 300, 145, kControl, 30250);
    Mouse(PreviewMouseKind::Release, 300, 145, kControl, 30300);
    EXPECT_TRUE(edits().empty());
    EXPECT_EQ(Item("a")->GetPos(), Vect2(440, 200));
}

TEST_F(PreviewEditing, NothingHappensWithoutEditingALiveSceneOrAPreviewPicture) {
    // A preview of zero size gives no scale from pixels to canvas, so the gestures must be
    // ignored, not converted.
    engine->SetPreviewSize(0, 0);
    Click(280, 145);
    Drag(280, 145, 30, 30);
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(Item("a")->GetPos(), Vect2(400, 200));

    engine->SetPreviewSize(960, 540);
    engine->SetItemEditing(false);
    Click(280, 145);
    EXPECT_TRUE(Selected().empty());
    // The window hasn't been cleared since the start, so this also covers the gestures made with
    // the zero-size preview.
    EXPECT_TRUE(Sent().empty());

    engine->StopSceneSession();
    Click(280, 145);
    Drag(280, 145, 30, 30);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PreviewEditing, AnItemRemovedUnderTheCursorIsForgotten) {
    Click(280, 145);
    Hover(359, 189);
    ASSERT_EQ(engine->PointerMode(), int(ItemHit::BottomRight));
    // The pointer was resting on a's corner handle. The mode must fall back to 0 at once, without
    // waiting for another mouse move, or the next press would resize an item that is gone.
    engine->RemoveItem(0);
    EXPECT_EQ(engine->PointerMode(), 0);
    Mouse(PreviewMouseKind::Press, 359, 189);
    Mouse(PreviewMouseKind::Move, 400, 250);
    Mouse(PreviewMouseKind::Release, 400, 250);
    EXPECT_EQ(Item("b")->GetPos(), Vect2(1000, 600));

    // A scene switch ends a drag that was going on.
    Click(550, 350);
    Mouse(PreviewMouseKind::Press, 550, 350);
    Mouse(PreviewMouseKind::Move, 580, 380);
    EXPECT_TRUE(engine->SetScene("B"));
    // The button is still held in this event, but the drag belonged to scene A and must not go on
    // in B.
    EXPECT_EQ(Mouse(PreviewMouseKind::Move, 600, 400), PreviewCursor::Arrow);
    Mouse(PreviewMouseKind::Release, 600, 400);
    EXPECT_EQ(engine->GetScene()->NumSceneItems(), 0u);
}

} // namespace
