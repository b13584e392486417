// CTextOutputSourceWnd ("TextOutputSetWindow", skin "TextOutputImageSourceWnd.xml"): text,
// font, colours, scrolling and layout of a text source, and its natural size measured as
// the text source will draw it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/popup_wnd.h"

class XElement;

class CTextOutputSourceWnd : public CPopupSourceWnd {
    Q_OBJECT

public:
    QString GetWindowClassName() const override { return QStringLiteral("TextOutputSetWindow"); }
    QString GetSkinFile() override { return QStringLiteral("TextOutputImageSourceWnd.xml"); }

    void SetElement(XElement* item) { element = item; }
    void InitControls() override;
    void LoadValues() override;
    void SaveValues() override;
    void OnClick(TNotifyUI& msg) override;

    // The faces "fontcombox" offers, in its order (UTF-8).
    const std::vector<std::string>& FontList() const { return fontList; }

private:
    XElement* element = nullptr;
    std::vector<std::string> fontList;
    float baseSizeCX = 100, baseSizeCY = 100;
    std::string font = "Arial"; // 8-bit charset, as stored
    uint32_t color = 0xFFFFF9F9;
    int fontSize = 75, textOpacity = 100, scrollSpeed = 0;
    int bold = 0, italic = 0, underline = 0, vertical = 0, wrap = 0, useOutline = 0;
    uint32_t outlineColor = 0xFFFFFFFF;
    int outlineSize = 1;
    int useTextExtents = 0, extentWidth = 100, extentHeight = 100, align = 0;
    std::string file, text; // 8-bit charset
    int mode = 0;
    float cx = 0, cy = 0;
};
