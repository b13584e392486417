/*
 * Draws a label whose text is shortened afresh at each paint to the present width, so resizing
 * needs no stored state.
 */
#include "ui/elided_label.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

CElidedLabelUI::CElidedLabelUI(QWidget* parent) : QLabel(parent) {
    // With the Ignored policy the layout may make the label narrower than its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString CElidedLabelUI::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void CElidedLabelUI::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // The widget's background and border go first, as the text is drawn over them.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), option.palette, isEnabled(),
                          ShownText(), foregroundRole());
}

QSize CElidedLabelUI::minimumSizeHint() const {
    // Room for "…" and a glyph or two; the rest gives way to the row's buttons.
    return {fontMetrics().horizontalAdvance(QStringLiteral("M…")),
            QLabel::minimumSizeHint().height()};
}
