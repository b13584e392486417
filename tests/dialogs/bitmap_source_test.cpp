// The image dialog and its colour picker driven by control name: the keys it writes, what a
// chosen file does to the item's size (readable, damaged, huge, not an image, missing), and
// the picker's live preview with cancel giving the colour back.
#include <QColorDialog>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

#include "base/text_convert.h"
#include "dialog_fixture.h"
#include "ui/bitmap_source_wnd.h"
#include "ui/color_wnd.h"
#include "ui/source_dialog_util.h"

namespace {

// Opens the image source dialog on `item`, works it through its named controls and reads back the
// keys that saving wrote to `item` and its "data" child. Tests seed `item` first where stored
// values matter, since the dialog shows what it finds there on opening. Two static hooks stand in
// for the user: a file chooser callback that supplies a path, and an observer that scripts the
// colour picker. Each has to be installed before the click or Pick call that triggers it, and both
// outlive a test unless they are cleared.
class BitmapSourceTest : public DialogTest {
protected:
    void TearDown() override {
        // The hooks may hold lambdas that capture a test's locals by reference, so one left
        // installed could be called by a later test after those locals are gone.
        CBitmapSourceWnd::SetFileChooser(nullptr);
        SetColorWndObserver(nullptr);
        DialogTest::TearDown();
    }
    std::unique_ptr<CBitmapSourceWnd> OpenBitmap() { return Open<CBitmapSourceWnd>(item); }
    // Creates "data" when it is missing, so it also works straight after item.Clear(). Calling it
    // is itself a change to the item.
    XElement* Data() { return item.GetOrCreateElement("data"); }

    std::string WritePng(const char* name, int w, int h) {
        const std::string file = home / name;
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG"));
        return file;
    }
    // Binary mode and a std::string keep zero bytes and line ends as given. The temporary stream
    // is closed at the end of its statement, so the file is complete when the path is returned.
    std::string WriteBytes(const char* name, const std::string& bytes) {
        const std::string file = home / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    // A PNG whose header says 30000 × 30000: only the signature and IHDR (with its CRC left
    // wrong, as a hostile file would have it).
    std::string HugeHeaderPng() {
        std::string bytes("\x89PNG\r\n\x1a\n", 8);
        // The explicit length is needed because the literal starts with zero bytes; without it the
        // string would be empty. The length field 0x0d is 13, the number of bytes in the array
        // below.
        bytes += std::string("\0\0\0\x0dIHDR", 8);
        const unsigned char size[] = {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 8, 6, 0, 0, 0};
        bytes.append(reinterpret_cast<const char*>(size), sizeof size);
        bytes += std::string("\0\0\0\0", 4);
        return WriteBytes("huge.png", bytes);
    }
};

TEST_F(BitmapSourceTest, ANewSourceOpensWithTheDefaultsAndSavesClampedOpacities) {
    // Numbers are clamped to 0..100, so "150" saves 100 and "-5" saves 0. Text with no leading
    // number saves 0, while "100%" keeps its leading 100.
    struct Case {
        const char* typed;
        int saved;
    } cases[] = {{"150", 100}, {"-5", 0}, {"0", 0}, {"64", 64}, {"abc", 0}, {"100%", 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Without this the opacity saved by the previous case would be shown instead of the
        // default 100.
        item.Clear();
        auto dialog = OpenBitmap();
        EXPECT_EQ(Text(*dialog, "AlpValueedit"), "100");
        EXPECT_EQ(Text(*dialog, "bitpathedit"), "");
        EXPECT_EQ(source_dialog::GetBkColor(Control(*dialog, "bitmapcolorbtn")), 0xFFFFF9F9u);
        Type(*dialog, "AlpValueedit", QString::fromUtf8(c.typed));
        Click(*dialog, "savebtn");
        // The fallback -1 tells a key that was never written from a saved 0; "none" does the same
        // for the empty path below.
        EXPECT_EQ(Data()->GetInt("opacity", -1), c.saved);
        EXPECT_EQ(uint32_t(Data()->GetInt("color")), 0xFFFFF9F9u);
        EXPECT_EQ(Data()->GetString("path", "none"), "");
        EXPECT_EQ(item.GetInt("cx"), 100);
        EXPECT_EQ(item.GetInt("cy"), 100);
    }
}

TEST_F(BitmapSourceTest, AChosenFileSetsTheSizeOnlyWhenItCanBeRead) {
    // The non-ASCII name makes the path's conversion from UTF-8 to the configuration's charset
    // part of the check.
    const std::string good = WritePng("商品.png", 321, 123);
    std::string pngBytes;
    {
        std::ifstream in(good, std::ios::binary);
        pngBytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct Case {
        const char* what;
        std::string path;
        int cx, cy;
        const char* message; // empty: none
    } cases[] = {
        {"a readable picture", good, 321, 123, ""},
        {"a damaged picture", WriteBytes("damaged.png", pngBytes.substr(0, pngBytes.size() / 2)),
         77, 66, "图片文件已损坏，无法读取"},
        {"a 30000 x 30000 header", HugeHeaderPng(), 77, 66, "图片尺寸过大(每边最多16384像素)"},
        {"a 65535 x 65535 GIF header",
         WriteBytes("huge.gif", std::string("GIF89a\xff\xff\xff\xff\x80\0\0", 13)), 77, 66,
         "图片尺寸过大(每边最多16384像素)"},
        {"not a picture", WriteBytes("notes.png", "just some text\n"), 77, 66,
         "这个文件不是可以读取的图片"},
        {"a file that is gone", home / "gone.png", 77, 66, "找不到这个文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        item.Clear();
        // No test picture measures 77 by 66, so finding these values after saving proves that the
        // size was left alone.
        item.SetInt("cx", 77);
        item.SetInt("cy", 66);
        QString askedFilter;
        CBitmapSourceWnd::SetFileChooser([&](QWidget*, const QString& filter) {
            askedFilter = filter;
            return QString::fromStdString(c.path);
        });
        auto dialog = OpenBitmap();
        Click(*dialog, "openbtn");
        EXPECT_EQ(askedFilter, CBitmapSourceWnd::kFilter);
        EXPECT_EQ(Text(*dialog, "bitpathedit").toStdString(), c.path);
        EXPECT_EQ(Text(*dialog, "bitmaperrorlab").toStdString(), c.message);
        Click(*dialog, "savebtn");
        // The path is the host's choice and is kept; the size only follows a picture.
        EXPECT_EQ(Data()->GetString("path"), Utf8ToAnsi(c.path));
        EXPECT_EQ(item.GetInt("cx"), c.cx);
        EXPECT_EQ(item.GetInt("cy"), c.cy);
    }
}

TEST_F(BitmapSourceTest, CancellingTheFileChooserChangesNothingAndReopeningShowsWhatWasSaved) {
    Data()->SetString("path", "/old/picture.png");
    Data()->SetInt("opacity", 40);
    Data()->SetInt("color", int(0xFF102030));
    // cy is left unset on purpose: after saving, cx is still 300 while cy comes out as 100.
    item.SetInt("cx", 300);
    // A null QString is what a cancelled chooser returns.
    CBitmapSourceWnd::SetFileChooser([](QWidget*, const QString&) { return QString(); });
    auto dialog = OpenBitmap();
    Click(*dialog, "openbtn");
    EXPECT_EQ(Text(*dialog, "bitpathedit"), "/old/picture.png");
    EXPECT_EQ(Text(*dialog, "AlpValueedit"), "40");
    EXPECT_EQ(source_dialog::GetBkColor(Control(*dialog, "bitmapcolorbtn")), 0xFF102030u);
    Click(*dialog, "savebtn");
    EXPECT_EQ(Data()->GetString("path"), "/old/picture.png");
    EXPECT_EQ(item.GetInt("cx"), 300);
    EXPECT_EQ(item.GetInt("cy"), 100);
}

// The picker moves the button with the palette; cancel (button, or Escape) gives back the
// colour it had before, save keeps the last one.
TEST_F(BitmapSourceTest, TheColourPickerPreviewsLiveAndCancelGivesTheColourBack) {
    enum class End { CancelButton, Escape, SaveButton };
    struct Case {
        const char* what;
        End end;
        uint32_t expected;
        int code;
    } cases[] = {{"cancel", End::CancelButton, 0xFF112233u, 0},
                 {"escape", End::Escape, 0xFF112233u, 0},
                 {"save", End::SaveButton, 0xFF00FF00u, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        item.Clear();
        Data()->SetInt("color", int(0xFF112233));
        auto dialog = OpenBitmap();
        QWidget* button = Control(*dialog, "bitmapcolorbtn");
        std::vector<uint32_t> seen;
        SetColorWndObserver([&](CColorWnd& picker) {
            // Pick returns only after the picker has closed, so the steps are queued here and run
            // from the picker's own event loop. That also keeps the captured locals alive while
            // they run.
            QTimer::singleShot(0, &picker, [&] {
                EXPECT_EQ(picker.SelectedColor(), 0xFF112233u);
                // The middle colour is half transparent, which shows that the preview keeps the
                // alpha byte. The last one is the colour the save case expects.
                for (uint32_t argb : {0xFFFF0000u, 0x800000FFu, 0xFF00FF00u}) {
                    picker.SelectColor(argb);
                    seen.push_back(source_dialog::GetBkColor(button));
                }
                if (c.end == End::Escape) {
                    // Sent straight to the picker, so the result does not depend on which window
                    // has the keyboard focus.
                    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QCoreApplication::sendEvent(&picker, &escape);
                } else
                    picker.SendNotify(picker.FindControl(c.end == End::SaveButton
                                                             ? QStringLiteral("savebtn")
                                                             : QStringLiteral("cancelbtn")),
                                      QString::fromLatin1(notify::kClick));
            });
        });
        EXPECT_EQ(CColorWnd::Pick(dialog.get(), button), c.code);
        EXPECT_EQ(seen, (std::vector<uint32_t>{0xFFFF0000u, 0x800000FFu, 0xFF00FF00u}));
        EXPECT_EQ(source_dialog::GetBkColor(button), c.expected);
        // Pick changes only the button's colour; the "color" key is written by this save, so a
        // cancelled pick must store the old colour again.
        Click(*dialog, "savebtn");
        EXPECT_EQ(uint32_t(Data()->GetInt("color")), c.expected);
    }
}

} // namespace
