/*
 * Edits an image source's settings by carrying them from the source's XML item into fields, from
 * there into the dialog's controls, and back on saving. The item must be set before InitControls
 * reads it, or the defaults stay and SaveValues writes nothing. Path, opacity and colour live in
 * the item's data element, the size in the item itself. The size has no control here: it changes
 * only when ChooseFile accepts an image.
 */
#include "ui/bitmap_source_wnd.h"

#include <QFileDialog>

#include "base/xconfig.h"
#include "sources/image_file_info.h"
#include "ui/color_wnd.h"
#include "ui/controls.h"
#include "ui/source_dialog_rules.h"
#include "ui/source_dialog_util.h"

using namespace source_dialog;

namespace {

QString DefaultChooser(QWidget* parent, const QString& filter) {
    // Qt's own dialog: the same on every desktop, and it takes the filter as written.
    return QFileDialog::getOpenFileName(parent, QStringLiteral("选择图片"), QString(), filter,
                                        nullptr, QFileDialog::DontUseNativeDialog);
}

// One chooser shared by all dialogs, made on first use and returned by reference so that
// SetFileChooser can replace it.
CBitmapSourceWnd::FileChooser& Chooser() {
    static CBitmapSourceWnd::FileChooser chooser = DefaultChooser;
    return chooser;
}

// Gives the text for the error label; Ok yields an empty string, which clears an earlier message.
QString WhyUnreadable(ImageFileCheck::Result result) {
    switch (result) {
    case ImageFileCheck::Result::Missing:
        return QStringLiteral("找不到这个文件");
    case ImageFileCheck::Result::NotAnImage:
        return QStringLiteral("这个文件不是可以读取的图片");
    case ImageFileCheck::Result::Damaged:
        return QStringLiteral("图片文件已损坏，无法读取");
    case ImageFileCheck::Result::TooLarge:
        return QStringLiteral("图片尺寸过大(每边最多%1像素)").arg(kMaxImageSide);
    case ImageFileCheck::Result::Ok:
        break;
    }
    return QString();
}

} // namespace

// Patterns separated by blanks: the file dialog reads "a;b" as one pattern.
const QString CBitmapSourceWnd::kFilter =
    QStringLiteral("All Formats (*.bmp *.dds *.jpg *.png *.gif)");

// An empty function brings the default chooser back.
void CBitmapSourceWnd::SetFileChooser(FileChooser chooser) {
    Chooser() = chooser ? std::move(chooser) : FileChooser(DefaultChooser);
}

void CBitmapSourceWnd::InitControls() {
    if (!element)
        return;
    XElement* data = DataOf(element);
    if (data->HasItem("path"))
        path = data->GetString("path");
    opacity = data->GetInt("opacity", 100);
    // The colour is stored as a signed int with the same 32 bits: 0xFFFFF9F9 is kept as -1543.
    color = uint32_t(data->GetInt("color", int(0xFFFFF9F9)));
    cx = element->GetInt("cx", 100);
    cy = element->GetInt("cy", 100);
}

void CBitmapSourceWnd::LoadValues() {
    SetBkColor(FindControl(QStringLiteral("bitmapcolorbtn")), color);
    SetText(FindControl(QStringLiteral("AlpValueedit")), QString::number(opacity));
    SetText(FindControl(QStringLiteral("bitpathedit")), Q(path));
}

void CBitmapSourceWnd::SaveValues() {
    if (!element)
        return;
    XElement* data = DataOf(element);
    opacity = dialog_rules::BitmapOpacity(EditInt(FindControl(QStringLiteral("AlpValueedit"))));
    data->SetInt("opacity", opacity);
    // If the skin lacks the button, the colour read by InitControls is written back unchanged.
    if (QWidget* button = FindControl(QStringLiteral("bitmapcolorbtn")))
        color = GetBkColor(button);
    data->SetInt("color", int(color));
    path = Ansi(GetText(FindControl(QStringLiteral("bitpathedit"))));
    data->SetString("path", path);
    element->SetInt("cx", cx);
    element->SetInt("cy", cy);
}

void CBitmapSourceWnd::ChooseFile(const QString& chosen) {
    // The path is taken over even when the check fails; only the size depends on a readable image.
    path = Ansi(chosen);
    SetText(FindControl(QStringLiteral("bitpathedit")), chosen);
    // The check gets the chosen name in UTF-8, not the 8-bit form kept in path.
    const ImageFileCheck check = CheckImageFile(chosen.toStdString());
    if (check.result == ImageFileCheck::Result::Ok) {
        cx = check.width;
        cy = check.height;
    }
    SetText(FindControl(QStringLiteral("bitmaperrorlab")), WhyUnreadable(check.result));
}

void CBitmapSourceWnd::OnClick(TNotifyUI& msg) {
    if (Is(msg.pSender, "openbtn")) {
        const QString chosen = Chooser()(this, kFilter);
        // A cancelled chooser returns an empty string, and path, size and error text then stay as
        // they were.
        if (!chosen.isEmpty())
            ChooseFile(chosen);
    } else if (Is(msg.pSender, "bitmapcolorbtn")) {
        // No colour is stored here; SaveValues later reads it from the button's background.
        CColorWnd::Pick(this, msg.pSender);
    } else {
        CPopupSourceWnd::OnClick(msg);
    }
}
