#include "ui/desk_source_wnd.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <algorithm>
#include <unistd.h>

#include "base/diag_log.h"
#include "base/text_convert.h"
#include "base/xconfig.h"
#include "core/x11_monitors.h"
#include "core/zundra.h"
#include "platform/x11_display.h"
#include "platform/x11_window_list.h"
#include "platform/x11_windows.h"
#include "ui/controls.h"
#include "ui/message_box.h"
#include "ui/source_dialog_rules.h"
#include "ui/source_dialog_util.h"

using namespace source_dialog;

namespace {

// The data keys in the order the dialog holds them.
constexpr const char* kDataKeys[] = {
    "captureType",    "monitor",  "innerWindow",   "regionCapture", "captureMouse",
    "captureLayered", "captureX", "captureY",      "captureCX",     "captureCY",
    "useColorKey",    "keyColor", "keySimilarity", "keyBlend",      "opacity"};
constexpr const char* kItemKeys[] = {"x", "y", "cx", "cy", "render"};

} // namespace

void CDeskSourceWnd::InitControls() {
    if (!element)
        return;
    XElement* data = DataOf(element);
    int* values[] = {&captureType,    &monitor,  &innerWindow,   &regionCapture, &captureMouse,
                     &captureLayered, &captureX, &captureY,      &captureCX,     &captureCY,
                     &useColorKey,    &keyColor, &keySimilarity, &keyBlend,      &opacity};
    for (size_t i = 0; i < std::size(kDataKeys); ++i)
        *values[i] = data->GetInt(kDataKeys[i], 0);
    if (data->HasItem("window"))
        window = data->GetString("window");
    if (data->HasItem("windowClass"))
        windowClass = data->GetString("windowClass");
    int* itemValues[] = {&x, &y, &cx, &cy, &render};
    for (size_t i = 0; i < std::size(kItemKeys); ++i)
        *itemValues[i] = element->GetInt(kItemKeys[i], 0);
    captureCX = dialog_rules::OpenedCaptureSide(captureCX);
    captureCY = dialog_rules::OpenedCaptureSide(captureCY);
    opacity = dialog_rules::OpenedDesktopOpacity(opacity);

    if (auto* monitors = FindControl<QComboBox>(QStringLiteral("desktopcombox"))) {
        const QSignalBlocker quiet(monitors);
        monitors->clear();
        if (App)
            for (size_t i = 0; i < App->GetMonitors().size(); ++i) {
                monitors->addItem(QStringLiteral("屏幕%1").arg(i + 1));
                monitors->setItemData(int(i), QSize(340, 23), Qt::SizeHintRole);
            }
        monitors->setCurrentIndex(monitors->count() > 0 ? 0 : -1);
    }
    EnumerateWindows();
    FillWindowCombo();
    if (auto* windows = FindControl<QComboBox>(QStringLiteral("windowcombox"));
        windows && !window.empty() && !windowClass.empty()) {
        const QSignalBlocker quiet(windows);
        windows->addItem(Q(window));
        windowList.push_back({AnsiToUtf8(window), AnsiToUtf8(windowClass)});
        windows->setCurrentIndex(windows->count() - 1);
    }
    const char* mode = captureType == 1 ? "windowopt" : regionCapture ? "regionopt" : "fullopt";
    SetSelected(FindControl(QString::fromLatin1(mode)), true);
    SetSelected(FindControl(QStringLiteral("mouseopt")), captureMouse != 0);
    SetText(FindControl(QStringLiteral("AlpValueedit")), QString::number(opacity));
}

void CDeskSourceWnd::LoadValues() {
    QWidget* edits[] = {
        FindControl(QStringLiteral("posXedit")), FindControl(QStringLiteral("posYedit")),
        FindControl(QStringLiteral("sizeXedit")), FindControl(QStringLiteral("sizeYedit"))};
    if (std::find(std::begin(edits), std::end(edits), nullptr) != std::end(edits))
        return;
    const int values[] = {captureX, captureY, captureCX, captureCY};
    for (size_t i = 0; i < std::size(edits); ++i)
        SetText(edits[i], QString::number(values[i]));
}

void CDeskSourceWnd::SaveValues() {
    if (!element)
        return;
    captureX = EditInt(FindControl(QStringLiteral("posXedit")));
    captureY = EditInt(FindControl(QStringLiteral("posYedit")));
    captureCX = EditInt(FindControl(QStringLiteral("sizeXedit")));
    captureCY = EditInt(FindControl(QStringLiteral("sizeYedit")));
    cx = captureCX;
    cy = captureCY;

    if (IsSelected(FindControl(QStringLiteral("fullopt")))) {
        captureType = 0;
        x = y = 0;
        if (App) {
            uint32_t baseWidth = 0, baseHeight = 0;
            App->GetBaseSize(baseWidth, baseHeight);
            cx = int(baseWidth);
            cy = int(baseHeight);
        }
        auto* monitors = FindControl<QComboBox>(QStringLiteral("desktopcombox"));
        monitor = monitors ? std::max(0, monitors->currentIndex()) : 0;
        if (App && size_t(monitor) < App->GetMonitors().size()) {
            const MonitorInfo& info = App->GetMonitors()[size_t(monitor)];
            captureX = info.rect.left;
            captureY = info.rect.top;
            captureCX = dialog_rules::MonitorCaptureSide(info.rect.Width());
            captureCY = dialog_rules::MonitorCaptureSide(info.rect.Height());
            if (monitor != 0) {
                ::ShowMessageBox(this,
                                 QStringLiteral("暂时不支持多屏幕自动调整模式，请手动调整场景大小"),
                                 QStringLiteral("提示"), 0);
            } else {
                int modeWidth = 0, modeHeight = 0;
                if (info.hMonitor != 0 && CurrentDisplayModeSize(info, modeWidth, modeHeight)) {
                    captureCX = modeWidth;
                    captureCY = modeHeight;
                }
            }
        }
    }
    regionCapture = IsSelected(FindControl(QStringLiteral("regionopt"))) ? 1 : 0;
    if (regionCapture)
        captureType = 0;
    if (IsSelected(FindControl(QStringLiteral("windowopt")))) {
        captureType = 1;
        auto* windows = FindControl<QComboBox>(QStringLiteral("windowcombox"));
        const int chosen = windows ? windows->currentIndex() : -1;
        if (chosen >= 0 && size_t(chosen) < windowList.size()) {
            const windowViewElement& entry = windowList[size_t(chosen)];
            window = Utf8ToAnsi(entry.title);
            windowClass = Utf8ToAnsi(entry.className);
            // A window that closed since the list was built keeps the rectangle as typed.
            if (auto display = X11Display::Open()) {
                WindowGeometry geometry;
                const Window found = FindApplicationWindow(*display, entry.className, entry.title);
                if (found && GetWindowGeometry(*display, found, geometry)) {
                    captureX = captureY = 0;
                    captureCX = cx = geometry.width;
                    captureCY = cy = geometry.height;
                    innerWindow = 1;
                }
            }
        }
    } else {
        innerWindow = 0;
    }
    captureMouse = IsSelected(FindControl(QStringLiteral("mouseopt"))) ? 1 : 0;
    opacity = EditInt(FindControl(QStringLiteral("AlpValueedit")));

    XElement* data = DataOf(element);
    const int values[] = {captureType,    monitor,  innerWindow,   regionCapture, captureMouse,
                          captureLayered, captureX, captureY,      captureCX,     captureCY,
                          useColorKey,    keyColor, keySimilarity, keyBlend,      opacity};
    for (size_t i = 0; i < std::size(kDataKeys); ++i)
        data->SetInt(kDataKeys[i], values[i]);
    if (!window.empty())
        data->SetString("window", window);
    if (!windowClass.empty())
        data->SetString("windowClass", windowClass);
    const int itemValues[] = {x, y, cx, cy, render};
    for (size_t i = 0; i < std::size(kItemKeys); ++i)
        element->SetInt(kItemKeys[i], itemValues[i]);
}

void CDeskSourceWnd::Notify(TNotifyUI& msg) {
    TraceNotify(msg.sType, msg.pSender);
    if (msg.sType == QLatin1String(notify::kDropDown) && Is(msg.pSender, "desktopcombox")) {
        SetSelected(FindControl(QStringLiteral("fullopt")), true);
    } else if (msg.sType == QLatin1String(notify::kItemSelect) && Is(msg.pSender, "windowcombox")) {
        SetSelected(FindControl(QStringLiteral("windowopt")), true);
    } else if (msg.sType == QLatin1String(notify::kClick) && Is(msg.pSender, "OpenRangebtn")) {
        SetSelected(FindControl(QStringLiteral("regionopt")), true);
        OpenRegionWindow();
    } else if (msg.sType == QLatin1String(notify::kClick) && Is(msg.pSender, "RefreshRbtn")) {
        EnumerateWindows();
        FillWindowCombo();
    } else {
        CPopupSourceWnd::Notify(msg);
    }
}

void CDeskSourceWnd::EnumerateWindows() {
    windowList.clear();
    auto display = X11Display::Open();
    if (!display)
        return;
    for (const CaptureWindowEntry& entry : ListCaptureWindows(*display, getpid()))
        windowList.push_back({entry.title, entry.className});
}

void CDeskSourceWnd::FillWindowCombo() {
    auto* windows = FindControl<QComboBox>(QStringLiteral("windowcombox"));
    if (!windows)
        return;
    // Filling is not the host choosing a window.
    const QSignalBlocker quiet(windows);
    windows->clear();
    for (const windowViewElement& entry : windowList)
        windows->addItem(QString::fromStdString(entry.title));
    windows->setCurrentIndex(-1);
}

void CDeskSourceWnd::OpenRegionWindow() {
    if (regionWnd)
        return;
    // The frame starts at the rectangle the edits show, typed or taken before.
    QWidget* edits[] = {
        FindControl(QStringLiteral("posXedit")), FindControl(QStringLiteral("posYedit")),
        FindControl(QStringLiteral("sizeXedit")), FindControl(QStringLiteral("sizeYedit"))};
    if (std::find(std::begin(edits), std::end(edits), nullptr) == std::end(edits)) {
        captureX = EditInt(edits[0]);
        captureY = EditInt(edits[1]);
        captureCX = EditInt(edits[2]);
        captureCY = EditInt(edits[3]);
    }
    const QRect start(captureX, captureY, std::max(captureCX, CCaptureRegionWnd::kMinimumSide),
                      std::max(captureCY, CCaptureRegionWnd::kMinimumSide));
    regionWnd = new CCaptureRegionWnd(this, start, [this](const QRect& rect) {
        captureX = rect.x();
        captureY = rect.y();
        captureCX = rect.width();
        captureCY = rect.height();
        LoadValues();
    });
    regionWnd->show();
    regionWnd->raise();
    regionWnd->activateWindow();
}
