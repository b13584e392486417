// CCameraSourceWnd ("CameraSetWindow", skin "CameraImageSourceWnd.xml"): device,
// resolution, frame rate, flips and opacity of a camera source. The devices and their
// resolutions come from the capture plug-in through the engine.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ui/popup_wnd.h"

class XElement;

class CCameraSourceWnd : public CPopupSourceWnd {
    Q_OBJECT

public:
    QString GetWindowClassName() const override { return QStringLiteral("CameraSetWindow"); }
    QString GetSkinFile() override { return QStringLiteral("CameraImageSourceWnd.xml"); }

    void SetElement(XElement* item) { element = item; }
    void InitControls() override;
    void LoadValues() override;
    void SaveValues() override;
    void OnClick(TNotifyUI& msg) override;

    // The dialog closed itself while opening (no camera, or its device has no
    // resolutions): it is not to be run.
    bool Stopped() const { return bStopped; }

private:
    void Stop(const QString& message);

    XElement* element = nullptr;
    bool bStopped = false;
    std::string device; // 8-bit charset
    int flipImage = 0, flipImageHorizontal = 0, flipOldImage = 0, opacity = 100;
    int resolutionWidth = 0, resolutionHeight = 0, frameInterval = 666666;
    int customResolution = 1, usePreferredType = 0, useChromaKey = 0, keyColor = -1;
    int keySimilarity = 0, keyBlend = 80, keySpillReduction = 50;
    int x = 0, y = 0;
    std::vector<std::pair<int, int>> resolutions;
};
