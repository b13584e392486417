#include "ui/color_wnd.h"

#include <QColorDialog>

#include "base/diag_log.h"
#include "ui/source_dialog_util.h"

namespace {
ColorWndObserver observer;
}

void SetColorWndObserver(ColorWndObserver o) {
    observer = std::move(o);
}

CColorWnd::CColorWnd(QWidget* targetControl) : target(targetControl) {}

QWidget* CColorWnd::CreateControl(const QString& className, QWidget* parent) {
    if (className != QLatin1String("ColorPalette"))
        return nullptr;
    // The colour dialog's own widgets, embedded: wheel, value strip, fields and swatches.
    auto* p = new QColorDialog(parent);
    p->setWindowFlags(Qt::Widget);
    p->setOptions(QColorDialog::DontUseNativeDialog | QColorDialog::NoButtons |
                  QColorDialog::ShowAlphaChannel);
    return p;
}

void CColorWnd::InitWindow() {
    palette = FindControl<QColorDialog>(QStringLiteral("Pallet"));
    originalColor = source_dialog::GetBkColor(target);
    if (!palette)
        return;
    palette->setCurrentColor(QColor::fromRgba(originalColor));
    connect(palette, &QColorDialog::currentColorChanged, this, [this] { OnPaletteChanged(); });
}

void CColorWnd::SelectColor(uint32_t argb) {
    if (palette)
        palette->setCurrentColor(QColor::fromRgba(argb));
}

uint32_t CColorWnd::SelectedColor() const {
    return palette ? uint32_t(palette->currentColor().rgba()) : originalColor;
}

void CColorWnd::OnPaletteChanged() {
    DebugPrint("颜色发生变动!\r\n");
    WriteLog("当前颜色ARGB:0x%08X\r\n", unsigned(SelectedColor()));
    source_dialog::SetBkColor(target, SelectedColor());
}

void CColorWnd::OnClick(TNotifyUI& msg) {
    if (source_dialog::Is(msg.pSender, "savebtn")) {
        bSaved = true;
        source_dialog::SetBkColor(target, SelectedColor());
        Close(1);
    } else if (source_dialog::Is(msg.pSender, "cancelbtn")) {
        source_dialog::SetBkColor(target, originalColor);
        Close(0);
    } else {
        WindowImplBase::OnClick(msg);
    }
}

void CColorWnd::reject() {
    // Escape or the window's close: the previewed colour must not stay behind.
    if (!bSaved)
        source_dialog::SetBkColor(target, originalColor);
    WindowImplBase::reject();
}

int CColorWnd::Pick(QWidget* owner, QWidget* target) {
    if (!target)
        return 0;
    CColorWnd picker(target);
    if (!picker.Create(owner, QStringLiteral("ColorWnd"), ws::kPopup))
        return 0;
    picker.CenterWindow();
    if (observer)
        observer(picker);
    const int code = picker.ShowModal();
    if (code != 1 && !picker.bSaved)
        source_dialog::SetBkColor(target, picker.originalColor);
    return code == 1 ? 1 : 0;
}
