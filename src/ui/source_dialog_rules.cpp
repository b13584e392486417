/*
 * Converts between what the source dialogs show or receive and the numbers that are stored. The
 * functions keep no state and answer out-of-range or unreadable input with a limit or a default,
 * not an error. Frame intervals count units of 100 ns, so 10 000 000 divided by an interval gives
 * a rate and the other way round.
 */
#include "ui/source_dialog_rules.h"

#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <cmath>

namespace dialog_rules {

int OpenedCaptureSide(int stored) {
    return stored == 0 ? 400 : stored;
}

int OpenedDesktopOpacity(int stored) {
    return stored == 0 ? 100 : stored;
}

int MonitorCaptureSide(int side) {
    return std::max(side, 32);
}

QString FrameRateText(int interval) {
    if (interval == 0)
        return QStringLiteral("30");
    // Truncated: 333333 shows as 30 and 666666 as 15.
    return QString::number(int(10000000LL / interval));
}

int FrameIntervalFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    // Blank text keeps this rate and skips the parsing, which gives an interval of 83333.
    double rate = 120.0;
    if (!trimmed.isEmpty()) {
        // The leading decimal fraction, as a C reader takes it ("25 fps" is 25), with a
        // decimal point whatever the locale.
        static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)"));
        const QRegularExpressionMatch match = number.match(trimmed);
        bool ok = match.hasMatch();
        if (ok)
            rate = match.captured(0).toDouble(&ok);
        // A rate that is no number, zero or negative would give no interval, a negative
        // one or a division by zero: the default rate stands in for it.
        if (!ok || !std::isfinite(rate) || rate <= 0.0)
            return 666666;
    }
    // 25 gives 400000; 60 gives 166666, which FrameRateText shows as 60 again.
    const double interval = std::trunc(10000000.0 / rate);
    // A rate above 10 000 000 would truncate to 0, which FrameRateText shows as 30.
    if (interval < 1.0)
        return 1;
    // Compared before the cast, because converting a double beyond int's range is undefined; a
    // rate of 0.001 ends here.
    return interval > double(INT_MAX) ? 666666 : int(interval);
}

// Out-of-range input goes to fully opaque, not to the nearest limit: -5 gives 100 here but 0 in
// BitmapOpacity.
int CameraOpacity(int typed) {
    return typed < 0 || typed > 100 ? 100 : typed;
}

int BitmapOpacity(int typed) {
    return std::clamp(typed, 0, 100);
}

int TextFontSize(int typed) {
    if (typed < 0)
        return 10;
    return std::min(typed, 200);
}

int TextOpacity(int typed) {
    if (typed < 0)
        return 1;
    return std::min(typed, 100);
}

int TextOutlineSize(int typed) {
    return std::clamp(typed, 0, 100);
}

ScrollOption ScrollOptionForSpeed(int speed) {
    if (speed <= 0)
        return ScrollOption::Off;
    if (speed <= 10)
        return ScrollOption::Slow;
    if (speed <= 20)
        return ScrollOption::Middle;
    return ScrollOption::Fast;
}

// Not an exact inverse of ScrollOptionForSpeed: 15 maps to Middle, which maps back to 20.
int ScrollSpeedForOption(ScrollOption option) {
    switch (option) {
    case ScrollOption::Slow:
        return 10;
    case ScrollOption::Middle:
        return 20;
    case ScrollOption::Fast:
        return 30;
    case ScrollOption::Off:
        break;
    }
    return 0;
}

int TypedInt(const QString& text) {
    int i = 0;
    const int n = int(text.size());
    while (i < n && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    for (; i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        // Capped after each digit so that a long run cannot overflow the 64-bit value; a negative
        // number may go one higher, as INT_MIN's magnitude is INT_MAX + 1.
        if (value > INT_MAX)
            value = INT_MAX + (negative ? 1LL : 0LL);
    }
    value = negative ? -value : value;
    return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

} // namespace dialog_rules
