/*
 * Builds the shared seams on first use, whichever registration runs first.
 */
#include "ui/window_seams.h"

WindowSeams& Seams() {
    static WindowSeams seams;
    return seams;
}

QString NotAvailableYet(const QString& function) {
    return QStringLiteral("%1功能尚未提供,请等待后续版本。").arg(function);
}
