// CLevelMeterUI: a peak level meter (dBFS) beside a volume button. The main window feeds it
// about 20 times a second from the audio loop's published peaks; with no level (no sound
// server, no session) it shows an empty scale.
#pragma once

#include <QWidget>
#include <optional>

class CLevelMeterUI : public QWidget {
    Q_OBJECT

public:
    static constexpr float kFloorDb = -60.0f;

    explicit CLevelMeterUI(QWidget* parent = nullptr);
    // Peak in dBFS (clamped to kFloorDb..0); none: nothing to show.
    void SetLevel(std::optional<float> peakDb);
    std::optional<float> Level() const { return level; }
    // The part of the bar lit, 0..1.
    float Fill() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    QSize sizeHint() const override { return {8, 60}; }

private:
    std::optional<float> level;
    float hold = kFloorDb;
};
