// CHeadButtonUI: the round avatar button: its image clipped to the inscribed ellipse with a
// ring around it. Skin attributes are properties of the same names ("defaultbkimage",
// "bkimage", "pencolor", "autopencolor", "penwidth") and go through SetAttribute.
#pragma once

#include <QPushButton>
#include <QString>
#include <cstdint>
#include <optional>

class CHeadButtonUI : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString defaultbkimage READ DefaultImage WRITE SetDefaultImage)
    Q_PROPERTY(QString bkimage READ Image WRITE SetImage)
    Q_PROPERTY(QString pencolor READ PenColorText WRITE SetPenColorText)
    Q_PROPERTY(QString autopencolor READ AutoPenColorText WRITE SetAutoPenColorText)
    Q_PROPERTY(int penwidth READ PenWidth WRITE SetPenWidth)

public:
    explicit CHeadButtonUI(QWidget* parent = nullptr);

    // One skin attribute; false when it is not one of the avatar's (the button's own
    // handling then applies).
    bool SetAttribute(const QString& name, const QString& value);
    // An image file: the name as a path when that file exists, else the skin folder's file
    // of that name when it exists, else the name as given (which shows nothing when it is
    // not a file). Repaints.
    void SetImage(const QString& name);
    const QString& Image() const { return imagePath; }
    void SetDefaultImage(const QString& name) { defaultImage = name; }
    const QString& DefaultImage() const { return defaultImage; }

    // "pencolor": leading blanks and control characters and one '#' are skipped, the rest
    // read as hexadecimal ARGB (nothing readable: 0).
    static uint32_t ParsePenColor(const QString& text);
    void SetPenColor(uint32_t argb) {
        penColor = argb;
        update();
    }
    uint32_t PenColor() const { return penColor; }
    void SetAutoPenColor(bool on) {
        autoPenColor = on;
        update();
    }
    bool AutoPenColor() const { return autoPenColor; }
    void SetPenWidth(int width) {
        penWidth = width;
        update();
    }
    int PenWidth() const { return penWidth; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString PenColorText() const;
    void SetPenColorText(const QString& text) { SetPenColor(ParsePenColor(text)); }
    QString AutoPenColorText() const { return autoPenColor ? "true" : "false"; }
    void SetAutoPenColorText(const QString& t) { SetAutoPenColor(t == QLatin1String("true")); }

    QString defaultImage;
    QString imagePath;
    QPixmap image;
    bool autoPenColor = false;
    uint32_t penColor = 0xFFFFFFFF;
    int penWidth = 2;
};
