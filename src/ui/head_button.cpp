#include "ui/head_button.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include "ui/window_impl_base.h"

CHeadButtonUI::CHeadButtonUI(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

bool CHeadButtonUI::SetAttribute(const QString& name, const QString& value) {
    if (name == QLatin1String("defaultbkimage"))
        SetDefaultImage(value);
    else if (name == QLatin1String("bkimage"))
        SetImage(value);
    else if (name == QLatin1String("pencolor"))
        SetPenColor(ParsePenColor(value));
    else if (name == QLatin1String("autopencolor"))
        SetAutoPenColor(value == QLatin1String("true"));
    else if (name == QLatin1String("penwidth"))
        SetPenWidth(value.toInt());
    else
        return false;
    return true;
}

uint32_t CHeadButtonUI::ParsePenColor(const QString& text) {
    int i = 0;
    while (i < text.size() && text[i].unicode() <= ' ')
        ++i;
    if (i < text.size() && text[i] == '#')
        ++i;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        char16_t c = text[i].toLower().unicode();
        uint32_t digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 16;
        if (digit > 15)
            break;
        value = value * 16 + digit;
    }
    return value;
}

QString CHeadButtonUI::PenColorText() const {
    return QStringLiteral("#%1").arg(penColor, 8, 16, QLatin1Char('0')).toUpper();
}

void CHeadButtonUI::SetImage(const QString& name) {
    QString path = name;
    if (!name.isEmpty() && !QFileInfo::exists(name)) {
        QString inSkins = QDir(SkinFolder()).filePath(name);
        if (QFileInfo::exists(inSkins))
            path = inSkins;
    }
    imagePath = path;
    image = path.isEmpty() ? QPixmap() : QPixmap(path);
    update();
}

void CHeadButtonUI::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    uint32_t ring = penColor;
    if (autoPenColor) {
        // The pixel just inside the corner lies outside the circle: it shows what is behind
        // the button, made opaque.
        QWidget* behind = parentWidget() ? parentWidget() : this;
        ring = behind->palette().color(behind->backgroundRole()).rgba() | 0xFF000000u;
    }
    QPainterPath clip;
    clip.addEllipse(r);
    p.save();
    p.setClipPath(clip);
    if (!image.isNull())
        p.drawPixmap(r.toRect(), image);
    else
        p.fillRect(r, QColor(0x3a, 0x40, 0x4c));
    p.restore();
    if (penWidth > 0) {
        QPen pen(QColor::fromRgba(ring), penWidth);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(penWidth / 2.0, penWidth / 2.0, -penWidth / 2.0, -penWidth / 2.0));
    }
}
