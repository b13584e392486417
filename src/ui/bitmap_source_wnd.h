// CBitmapSourceWnd ("BitmapSetWindow", skin "BitmapImageSourceWnd.xml"): the image file, its
// opacity and tint colour of an image source.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/popup_wnd.h"

class XElement;

class CBitmapSourceWnd : public CPopupSourceWnd {
    Q_OBJECT

public:
    QString GetWindowClassName() const override { return QStringLiteral("BitmapSetWindow"); }
    QString GetSkinFile() override { return QStringLiteral("BitmapImageSourceWnd.xml"); }

    void SetElement(XElement* item) { element = item; }
    void InitControls() override;
    void LoadValues() override;
    void SaveValues() override;
    void OnClick(TNotifyUI& msg) override;

    // A file the host chose: stored and shown; when the image reader can decode it, the
    // item takes its size, else the dialog says why and the size stays.
    void ChooseFile(const QString& path);

    // The file chooser: returns the chosen path, empty when cancelled. Tests replace it.
    using FileChooser = std::function<QString(QWidget* parent, const QString& filter)>;
    static void SetFileChooser(FileChooser chooser);
    static const QString kFilter;

private:
    XElement* element = nullptr;
    std::string path; // 8-bit charset, as stored
    int opacity = 100;
    uint32_t color = 0xFFFFF9F9;
    int cx = 100, cy = 100;
};
