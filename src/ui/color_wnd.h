// CColorWnd ("ColorWnd", skin "popColorWnd.xml"): the small modal colour picker for a button
// that shows a colour as its background. The button follows the palette at once; cancel
// gives it back the colour it had.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/window_impl_base.h"

class QColorDialog;

class CColorWnd : public WindowImplBase {
    Q_OBJECT

public:
    explicit CColorWnd(QWidget* target);
    QString GetWindowClassName() const override { return QStringLiteral("ColorWnd"); }
    QString GetSkinFile() override { return QStringLiteral("popColorWnd.xml"); }
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    QWidget* CreateControl(const QString& className, QWidget* parent) override;

    // The palette's choice, as the target will get it.
    void SelectColor(uint32_t argb);
    uint32_t SelectedColor() const;

    // Opens the picker over owner for the target; 1 when saved, 0 otherwise.
    static int Pick(QWidget* owner, QWidget* target);

protected:
    void reject() override;

private:
    void OnPaletteChanged();

    QWidget* target = nullptr;
    QColorDialog* palette = nullptr; // the skin's "Pallet"
    uint32_t originalColor = 0;
    bool bSaved = false;
};

// For tests: called with each picker just before its modal run.
using ColorWndObserver = std::function<void(CColorWnd& picker)>;
void SetColorWndObserver(ColorWndObserver observer);
