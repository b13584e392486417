// CDeskSourceWnd ("DeskTopSetWindow", skin "DesktopImageSourceWnd.xml"): the settings of a
// desktop or window capture source, and CCaptureRegionWnd, the translucent frame the host
// drags and sizes over the screen to pick a region.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/popup_wnd.h"

class XElement;

// One window the list offers: its title (UTF-8) and class.
struct windowViewElement {
    std::string title;
    std::string className;
};

class CCaptureRegionWnd : public QWidget {
    Q_OBJECT

public:
    // Called with the frame's screen rectangle when Enter, Escape or Q takes it.
    using Taken = std::function<void(const QRect& rect)>;
    CCaptureRegionWnd(QWidget* owner, const QRect& start, Taken taken);

    static constexpr int kMinimumSide = 32;
    static constexpr int kAlpha = 119;
    // Whether a compositing manager draws translucent windows (else the inside is cut out
    // of the window, so what lies under it shows).
    static bool HaveCompositor();
    // The rectangle after dragging the given edges (EdgesAt bits) by delta, each side kept
    // at least kMinimumSide with the dragged edge giving way.
    static QRect ResizedRect(const QRect& from, int edges, const QPoint& delta);

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    // Edges within reach of a point (bits: 1 left, 2 top, 4 right, 8 bottom).
    int EdgesAt(const QPoint& p) const;
    void UpdateMask();

    Taken taken;
    bool bCutOut = false;
    bool bDone = false;
    bool bActivated = false;
    int dragEdges = 0;
    bool bDragging = false;
    QPoint pressGlobal;
    QRect pressGeometry;
};

class CDeskSourceWnd : public CPopupSourceWnd {
    Q_OBJECT

public:
    QString GetWindowClassName() const override { return QStringLiteral("DeskTopSetWindow"); }
    QString GetSkinFile() override { return QStringLiteral("DesktopImageSourceWnd.xml"); }

    void SetElement(XElement* item) { element = item; }
    void InitControls() override;
    void LoadValues() override;
    void SaveValues() override;
    void Notify(TNotifyUI& msg) override;

    // The region window while it is open (tests drive it), else null.
    CCaptureRegionWnd* RegionWindow() const { return regionWnd.data(); }
    const std::vector<windowViewElement>& WindowList() const { return windowList; }

private:
    void EnumerateWindows();
    void FillWindowCombo();
    void OpenRegionWindow();

    XElement* element = nullptr;
    int captureType = 0, monitor = 0, innerWindow = 0, regionCapture = 0, captureMouse = 0,
        captureLayered = 0, captureX = 0, captureY = 0, captureCX = 0, captureCY = 0,
        useColorKey = 0, keyColor = 0, keySimilarity = 0, keyBlend = 0, opacity = 0;
    std::string window, windowClass; // 8-bit charset, as stored
    int x = 0, y = 0, cx = 0, cy = 0, render = 0;
    std::vector<windowViewElement> windowList;
    QPointer<CCaptureRegionWnd> regionWnd; // owned by Qt as our child; deletes itself
};
