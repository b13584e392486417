// CElidedLabelUI: a one-line label that, when it is narrower than its text, shows the text
// cut with "…" instead of clipping it mid-glyph. text() stays the whole text, so finding
// and reading the control by name is unchanged; the skin class name is "ElidedLabel".
#pragma once

#include <QLabel>

class CElidedLabelUI : public QLabel {
    Q_OBJECT

public:
    explicit CElidedLabelUI(QWidget* parent = nullptr);
    // What is drawn at the current width.
    QString ShownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};
