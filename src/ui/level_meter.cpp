#include "ui/level_meter.h"

#include <QPainter>
#include <algorithm>

CLevelMeterUI::CLevelMeterUI(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setToolTip(QStringLiteral("电平"));
}

void CLevelMeterUI::SetLevel(std::optional<float> peakDb) {
    if (peakDb)
        peakDb = std::clamp(*peakDb, kFloorDb, 0.0f);
    if (peakDb == level)
        return;
    level = peakDb;
    // The hold mark falls back slowly so a short peak stays readable.
    hold = level ? std::max(*level, hold - 1.5f) : kFloorDb;
    update();
}

float CLevelMeterUI::Fill() const {
    return level ? (*level - kFloorDb) / -kFloorDb : 0.0f;
}

void CLevelMeterUI::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRectF r = rect();
    p.fillRect(r, QColor(0x0e, 0x10, 0x14));
    p.setPen(QColor(0x32, 0x38, 0x44));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
    if (!level)
        return;
    bool vertical = height() >= width();
    auto span = [&](float from, float to, QColor color) {
        float a = (std::max(from, kFloorDb) - kFloorDb) / -kFloorDb;
        float b = (std::min(to, *level) - kFloorDb) / -kFloorDb;
        if (b <= a)
            return;
        QRectF part =
            vertical
                ? QRectF(r.left(), r.bottom() - b * r.height(), r.width(), (b - a) * r.height())
                : QRectF(r.left() + a * r.width(), r.top(), (b - a) * r.width(), r.height());
        p.fillRect(part, color);
    };
    span(kFloorDb, -18.0f, QColor(0x2e, 0xcc, 0x71));
    span(-18.0f, -6.0f, QColor(0xf1, 0xc4, 0x0f));
    span(-6.0f, 0.0f, QColor(0xe7, 0x4c, 0x3c));
    float h = (hold - kFloorDb) / -kFloorDb;
    if (h > 0) {
        p.setPen(QColor(0xee, 0xee, 0xee));
        if (vertical)
            p.drawLine(QPointF(r.left(), r.bottom() - h * r.height()),
                       QPointF(r.right(), r.bottom() - h * r.height()));
        else
            p.drawLine(QPointF(r.left() + h * r.width(), r.top()),
                       QPointF(r.left() + h * r.width(), r.bottom()));
    }
}
